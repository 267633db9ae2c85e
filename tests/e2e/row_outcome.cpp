// The outcome files of the fault matrix.
#include "tests/e2e/row_outcome.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace qx::test::e2e {
namespace {

using nlohmann::json;

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// scenario added without a word here. The callers below test for kEmulatorFault first and use the
// fault step's name for it instead.
const char* ScenarioWord(const FaultRow& row) {
    switch (row.scenario) {
        case Scenario::kEmulatorFault:
            return "emulator fault";
        case Scenario::kSecondUtility:
            return "second utility holds the control device";
        case Scenario::kKilledEmulator:
            return "emulator killed (SIGKILL) during data";
        case Scenario::kStoppedEmulator:
            // Two kinds of row share kStoppedEmulator and differ only in stopAtEvent. Any event
            // other than FLASH_EVENT_FLASHING is worded as the prep request.
            return row.stopAtEvent == FLASH_EVENT_FLASHING
                       ? "emulator stopped (SIGSTOP) before the flash command"
                       : "emulator stopped (SIGSTOP) before the prep request";
    }
    return "?";
}

const char* WhereWord(Where where) {
    switch (where) {
        case Where::kRemotePage:
            return "remote-control flash page";
        case Where::kReceiverPage:
            return "receiver flash page";
        case Where::kWelcomePage:
            return "welcome page";
    }
    return "?";
}

std::string ImageWord(const FaultRow& row) {
    // The page is tested before the target because only the receiver page's rows choose between
    // two images. Welcome rows get an empty string, which keeps the "image" key in their record.
    if (row.where == Where::kWelcomePage) {
        return "";
    }
    if (row.where == Where::kRemotePage) {
        return "remote control image";
    }
    return row.target == Target::kMainImage ? "main firmware" : "boot loader";
}

json JobJson(const JobOutcome& job) {
    // nlohmann::json turns a braced list into an object when each element is a pair that starts
    // with a string, so every entry here must keep its key first.
    return {{"ran", job.ran},       {"failures", job.failures}, {"percents", job.percents},
            {"events", job.events}, {"flashing", job.flashing}, {"elapsedMs", job.elapsedMs}};
}

json PageJson(const PageOutcome& page) {
    return {{"ran", page.ran},
            {"text", page.text},
            {"stayedOn", page.stayedOn},
            {"nextEnabled", page.nextEnabled},
            {"cancelEnabled", page.cancelEnabled},
            {"elapsedMs", page.elapsedMs}};
}

}  // namespace

std::string FaultLabel(const FaultRow& row) {
    if (row.scenario != Scenario::kEmulatorFault) {
        return ScenarioWord(row);
    }
    std::string text = qx::emu::FaultStepName(row.fault.step);
    // An nth of 0 adds no suffix: step "data-short" with nth 3 gives "data-short@3", with nth 0
    // just "data-short".
    return row.fault.nth != 0 ? text + "@" + std::to_string(row.fault.nth) : text;
}

void WriteRowOutcome(const FaultRow& row, const RowOutcome& outcome, bool passed) {
    const char* dir = std::getenv("QX_RELIABILITY_DIR");
    // An empty value counts as unset; otherwise the path built below would start at the root
    // directory.
    if (dir == nullptr || *dir == '\0') {
        return;
    }
    // "fault" keeps the @nth suffix while "step" drops it, so rows that fault the same step at
    // different writes share one "step" value.
    json record = {
        {"row", row.name},
        {"order", row.order},
        {"fault", FaultLabel(row)},
        {"step", row.scenario == Scenario::kEmulatorFault ? qx::emu::FaultStepName(row.fault.step)
                                                          : ScenarioWord(row)},
        {"dataWrite", row.dataWrite},
        {"where", WhereWord(row.where)},
        {"image", ImageWord(row)},
        {"timeoutsMs", row.timeoutsMs},
        {"slow", row.slow},
        {"job", JobJson(outcome.job)},
        {"page", PageJson(outcome.page)},
        {"queryResult", outcome.queryResult},
        {"queryVersions", outcome.queryVersions},
        {"retried", outcome.retried},
        {"retryReached", outcome.retryReached},
        {"retryProgrammed", outcome.retryProgrammed},
        {"oldImageKept", outcome.oldImageKept},
        {"passed", passed}};
    // The directory must already exist, since ofstream does not create it. A file left by an
    // earlier run of the same row is overwritten, and the temporary stream is flushed and closed
    // at the end of this statement.
    std::ofstream(std::string(dir) + "/" + row.name + ".json") << record.dump(1) << "\n";
}

}  // namespace qx::test::e2e
