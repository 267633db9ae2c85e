// The bench: one thread per receiver running that receiver's whole upgrade, one question for
// them all, one live line each on a terminal, and the table at the end.
#include "tools/quenstral-flash/fleet.h"

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "package/firmware_catalogue.h"
#include "platform/os/terminal.h"
#include "platform/os/thread.h"
#include "tools/quenstral-flash/arrival_wait.h"
#include "tools/quenstral-flash/error_codes.h"
#include "tools/quenstral-flash/exit_codes.h"
#include "tools/quenstral-flash/fleet_board.h"
#include "tools/quenstral-flash/receiver_listing.h"
#include "tools/quenstral-flash/receiver_upgrade.h"
#include "tools/quenstral-flash/stop_requests.h"
#include "tools/quenstral-flash/upgrade_plan.h"

namespace qx::flashtool {

namespace {

// The stack of each receiver's thread: its whole run, reporters included.
constexpr uint32_t kReceiverStackBytes = 1024 * 1024;

// The one question for the whole bench: receivers that decided to flash wait at it.
class ConsentGate {
  public:
    explicit ConsentGate(size_t receivers, bool open) : pending_(receivers), open_(open) {}

    // A receiver that would flash: true once the answer is yes, false once it is no.
    bool Arrive() {
        std::unique_lock lock(mutex_);
        // An open gate touches no counts: it is open only with --yes, and then Run never calls
        // WaitDecided.
        if (open_) {
            return true;
        }
        ++waiting_;
        --pending_;
        changed_.notify_all();
        // The condition is needed because the same variable also wakes for other receivers
        // arriving or leaving, which is not an answer.
        changed_.wait(lock, [this] { return answered_; });
        return yes_;
    }
    // A receiver that will not ask (its run ended, or it went past the question).
    void Leave(bool asked) {
        std::lock_guard lock(mutex_);
        // A receiver that asked was already counted off in Arrive; counting it twice would take
        // the unsigned pending_ below zero and WaitDecided could miss the end.
        if (!asked && !open_) {
            --pending_;
        }
        changed_.notify_all();
    }
    // Once every receiver has arrived or left: how many wait for the answer.
    size_t WaitDecided() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return pending_ == 0; });
        return waiting_;
    }
    void Answer(bool yes) {
        std::lock_guard lock(mutex_);
        // answered_ is kept apart from yes_ so that a waiting receiver can tell a no from no
        // answer yet.
        answered_ = true;
        yes_ = yes;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Receivers that have neither asked nor ended. With three, two arriving and one leaving
    // unasked take it from 3 to 0, and WaitDecided returns 2.
    size_t pending_;
    size_t waiting_ = 0;
    bool open_;
    bool answered_ = false;
    bool yes_ = false;
};

// Run starts a thread per receiver, and the calling thread stays behind to ask the question,
// release the gate, join the threads and report. Each thread writes only its own slot of
// outcomes_, which is read after the joins and so needs no lock.
class Fleet {
  public:
    Fleet(const FlashOptions& options, Reporter& reporter, std::istream& answers,
          std::vector<std::string> names)
        : options_(options),
          reporter_(reporter),
          answers_(answers),
          names_(std::move(names)),
          outcomes_(names_.size()),
          gate_(names_.size(), options.yes),
          stillFlashing_(names_.size()) {}

    int Run();

  private:
    void MakeReporters();
    int ReceiverThread(size_t index);
    void PastFlashing();
    bool Ask(size_t receivers);
    std::vector<ReceiverSummary> Rows() const;
    int End();

    const FlashOptions& options_;
    Reporter& reporter_;
    std::istream& answers_;
    // Declared before the members sized from it: members are built in declaration order, and the
    // constructor's own parameter has been moved from by then.
    std::vector<std::string> names_;
    std::vector<ReceiverOutcome> outcomes_;
    // Written by each receiver's thread at its own index only.
    std::vector<uint8_t> asked_ = std::vector<uint8_t>(names_.size());
    std::vector<std::unique_ptr<Reporter>> reporters_;
    std::unique_ptr<FleetBoard> board_;
    // One lock shared by the text or JSON reporters of all the receivers, so that their output
    // does not mix; recursive, so a thread that holds it may take it again.
    std::recursive_mutex outputLock_;
    ConsentGate gate_;
    // Why the receivers waiting at the question go unflashed; set before the gate opens.
    Refusal refusal_ = DeclinedRefusal();
    std::mutex flashingMutex_;
    size_t stillFlashing_;
};

// Must run before the threads start, since they use reporters_ without a lock. The board exists
// only for a terminal without JSON; otherwise each receiver writes through its own sink.
void Fleet::MakeReporters() {
    bool live = !options_.json && qx::os::StdoutIsTerminal();
    size_t width = 0;
    for (const std::string& name : names_) {
        width = std::max(width, name.size());
    }
    if (live) {
        board_ = std::make_unique<FleetBoard>(std::cout, names_.size(), qx::os::StdoutColumns());
    }
    for (size_t i = 0; i < names_.size(); ++i) {
        ReportSink sink{std::cout, std::cerr, names_[i], &outputLock_};
        reporters_.push_back(live            ? MakeBoardReporter(*board_, i, names_[i], width)
                             : options_.json ? MakeJsonReporter(sink)
                                             : MakeTextReporter(sink, false, 80));
    }
}

// Once no receiver flashes any more, a signal ends the program again, as after one upgrade.
void Fleet::PastFlashing() {
    std::lock_guard lock(flashingMutex_);
    // Relies on each receiver's run calling this once: with three receivers, the third call
    // reaches 0 and changes how signals are handled.
    if (--stillFlashing_ == 0) {
        LeaveFlashing();
        SetInterruptOutcome(
            "interrupted after flashing: the receivers' new versions were not all confirmed",
            kExitNotUpgraded);
    }
}

int Fleet::ReceiverThread(size_t index) {
    ReceiverHooks hooks;
    hooks.ownsStops = false;
    hooks.pastFlashing = [this] { PastFlashing(); };
    hooks.consent = [this, index](const UpgradePlan&) -> std::optional<Refusal> {
        // One byte per receiver, not a packed vector<bool>, whose neighbouring flags would share
        // memory between threads.
        asked_[index] = 1;
        // Blocks this receiver's thread until the bench's question is answered, unless the gate is
        // open.
        if (gate_.Arrive()) {
            return std::nullopt;
        }
        return refusal_;
    };
    outcomes_[index] = UpgradeReceiver(names_[index], options_, *reporters_[index], hooks);
    // Comes after the whole run, so a receiver with nothing to flash is counted off only when it
    // ends, and the question waits for it.
    gate_.Leave(asked_[index] != 0);
    return 0;
}

bool Fleet::Ask(size_t receivers) {
    if (board_) {
        // The other threads may still update their lines; paused, the board stores them instead of
        // drawing over the question.
        board_->Pause();
    }
    // This plan serves only for the question's figures, which are per receiver, not for the whole
    // bench.
    const UpgradePlan plan = PlanUpgrade(g_firmwareCatalogue);
    std::cerr << "Flash " << plan.images.size() << " images (" << plan.totalBytes
              << " bytes) into each of " << receivers
              << (receivers == 1 ? " receiver" : " receivers")
              << " now, the remote control first, then the receiver? [y/N] " << std::flush;
    bool yes = ReadYes(answers_);
    if (board_) {
        board_->Resume();
    }
    return yes;
}

int Fleet::Run() {
    MakeReporters();
    // With --yes the gate is open and a receiver may flash as soon as its thread starts, so the
    // stop counting begins before any thread does.
    if (options_.yes && !options_.dryRun) {
        EnterFlashing();
    }
    if (board_) {
        board_->Start();
    }
    std::vector<qx::os::Thread> threads;
    for (size_t i = 0; i < names_.size(); ++i) {
        threads.push_back(
            qx::os::Thread::Create(kReceiverStackBytes, [this, i] { return ReceiverThread(i); }));
        if (!threads.back().IsValid()) {
            ReceiverThread(i);
        }
    }
    // A dry run without --yes never answers the gate, so UpgradeReceiver must not ask for consent
    // in one.
    if (!options_.yes && !options_.dryRun) {
        size_t waiting = gate_.WaitDecided();
        bool terminal = qx::os::StdinIsTerminal();
        if (waiting > 0 && !terminal) {
            // Set before Answer: the receivers read it only after Arrive returns, and the gate's
            // mutex orders the two.
            refusal_ = NoTerminalRefusal();
        }
        bool yes = waiting > 0 && terminal && Ask(waiting);
        // Answer releases the waiting receivers, which may flash at once, so the flashing state is
        // entered first.
        if (yes) {
            EnterFlashing();
        }
        gate_.Answer(yes);
    }
    // The threads use the board, the reporters and this object, so all must have ended before the
    // board is finished and the results are read.
    for (qx::os::Thread& thread : threads) {
        thread.Wait(qx::os::kInfinite);
    }
    if (board_) {
        board_->Finish();
    }
    return End();
}

std::vector<ReceiverSummary> Fleet::Rows() const {
    std::vector<ReceiverSummary> rows;
    for (size_t i = 0; i < names_.size(); ++i) {
        const ReceiverOutcome& o = outcomes_[i];
        rows.push_back(
            {names_[i], o.before, o.after, o.exitCode, OutcomeWords(o, options_.dryRun), o.error});
    }
    return rows;
}

int Fleet::End() {
    reporter_.Summary(Rows());
    std::string list;
    std::vector<int> codes;
    bool anyFlashed = false;
    for (size_t i = 0; i < names_.size(); ++i) {
        anyFlashed = anyFlashed || outcomes_[i].imagesFlashed;
        if (outcomes_[i].exitCode != kExitOk) {
            list += (list.empty() ? "" : ", ") + names_[i];
            codes.push_back(outcomes_[i].exitCode);
        }
    }
    std::string all =
        names_.size() == 1 ? names_[0] : "All " + std::to_string(names_.size()) + " receivers";
    if (codes.empty()) {
        return reporter_.Result(kExitOk, options_.dryRun
                                             ? "Dry run: " + all + " answered."
                                             : all + " upgraded and confirmed or up to date.");
    }
    // Tested only after full success is ruled out, so a signal that changed nothing still exits
    // with 0. Once any receiver has flashed images, the codes below decide instead.
    if (StopRequestCount() > 0 && !anyFlashed) {
        return reporter_.Result(kExitInterrupted, "interrupted; nothing was flashed",
                                errors::kStopped);
    }
    // One reason for every failure gives its own code; mixed reasons give 1.
    bool same = std::all_of(codes.begin(), codes.end(), [&](int c) { return c == codes[0]; });
    // Receivers ending with 0, 3 and 3 return 3 and the words "2 of 3"; ending with 3 and 4 they
    // return 1. codes is not empty here, so codes[0] exists.
    return reporter_.Result(
        same ? codes[0] : kExitNotUpgraded,
        std::to_string(codes.size()) + " of " + std::to_string(names_.size()) +
            " receivers did not end upgraded and confirmed or up to date: " + list,
        errors::kReceiversFailed);
}

}  // namespace

int RunFleet(const FlashOptions& options, Reporter& reporter, std::istream& answers) {
    if (options.waitForReceiverSeconds > 0) {
        if (auto absent = WaitForReceiver("", options.waitForReceiverSeconds, reporter)) {
            return reporter.Result(kExitNoReceiver, *absent, errors::kNoReceivers);
        }
    }
    // The list is taken once, after the wait: a receiver that appears later is not part of this
    // run.
    std::vector<std::string> names = ReceiverNames();
    if (names.empty()) {
        return reporter.Result(kExitNoReceiver, NoReceiversText(), errors::kNoReceivers);
    }
    return Fleet(options, reporter, answers, std::move(names)).Run();
}

}  // namespace qx::flashtool
