// The text reporter: what a person reads, with a progress line redrawn in place on a terminal
// and plain lines elsewhere.
#include <ostream>

#include "bytes/hex_text.h"
#include "device/usb_device.h"
#include "flash/flash_events.h"
#include "tools/quenstral-flash/progress_line.h"
#include "tools/quenstral-flash/receiver_link.h"
#include "tools/quenstral-flash/reporter.h"
#include "tools/quenstral-flash/summary_table.h"
#include "tools/text/terminal_text.h"

namespace qx::flashtool {

namespace {

// Writes a run's events as lines for people and keeps at most one progress line below them. A
// lasting line erases the progress line, prints itself and has the progress line drawn again from
// the last context and phase. Without a live bar, progress events become plain lines instead. Text
// passes through escaping on its way out, and the shared lock, when there is one, keeps the
// reporters of a bench from mixing their output.
std::string Safe(const std::string& text) {
    return qx::tooltext::EscapeForTerminal(text);
}

// Erases the line the cursor is on.
constexpr const char* kClearLine = "\r\033[K";

// "QXUSB-0   receiver 1.21.00, remote control 1.19.07", or why it gives no versions.
std::string ListedText(const ListedReceiver& r) {
    // Pads to 9, and the callers below add one blank: "QXUSB-0" is followed by 3 blanks, while a
    // name of 9 or more gets just one.
    std::string name = r.device + std::string(r.device.size() < 9 ? 9 - r.device.size() : 0, ' ');
    if (!r.opened) {
        return name + " " + (r.held ? "held by another program" : "does not open");
    }
    // Zero counts as no answer too; a short but positive reply still shows its versions, with its
    // size noted below.
    if (r.reply <= 0) {
        return name + " does not answer the version query (result " + std::to_string(r.reply) + ")";
    }
    std::string partial = r.reply != static_cast<int32_t>(VERSION_REPLY_SIZE)
                              ? " (a reply of " + std::to_string(r.reply) + " bytes)"
                              : "";
    return name + " " + VersionsText(r.versions) + partial;
}

// The bar's state is barShown_, drawn_, last_ and phase_. barShown_ stays true while the bar is
// briefly erased, which is how Redraw knows to bring it back; FlashingOver and TerminalGone end
// it. Methods that hold the lock may call Line, which takes it again, so the lock has to be
// recursive.
class TextReporter : public Reporter {
  public:
    TextReporter(const ReportSink& sink, bool liveBar, int columns)
        : out_(&sink.out),
          err_(sink.err),
          prefix_(sink.device.empty() ? "" : Safe(sink.device) + ": "),
          lock_(sink.lock),
          liveBar_(liveBar),
          columns_(columns) {}

    void Package(const PackageInfo& p) override {
        Guard guard(lock_);
        Out("Package: " + p.path);
        Out("  receiver " + p.receiver.Text() + ", remote control " + p.remote.Text() + " (" +
            std::to_string(p.images) + " images, " + std::to_string(p.bytes) + " bytes)");
    }
    void Signature(const SignatureInfo& s) override {
        Guard guard(lock_);
        Out("Signature: " + s.text);
        out_->flush();
    }
    void Warning(const std::string& text) override {
        Guard guard(lock_);
        Err(OneLine(text));
    }
    void Versions(const DeviceVersions& v, int32_t reply) override {
        Guard guard(lock_);
        Out("Receiver runs: " + VersionsText(v));
        if (reply != static_cast<int32_t>(VERSION_REPLY_SIZE)) {
            Out("  (its version reply had " + std::to_string(reply) + " of " +
                std::to_string(VERSION_REPLY_SIZE) + " bytes; what is missing reads as 0)");
        }
    }
    void DecisionMade(const Decision&, const std::vector<std::string>& lines,
                      bool dryRun) override {
        Guard guard(lock_);
        for (const std::string& line : lines) {
            Out(line);
        }
        if (dryRun) {
            Out("Dry run: nothing was sent to the receiver but the version query.");
        }
        // Puts the decision out before a question that may follow on standard error.
        out_->flush();
    }
    void GroupStart(const std::string& group, int images) override {
        Line(group + ": " + std::to_string(images) + (images == 1 ? " image" : " images"));
    }
    void GroupEnd(const std::string& group, bool flashed) override {
        Line(group + (flashed ? ": flashed" : ": not flashed"));
    }
    void ImageEvent(const ImageContext& c, const EngineEvent& e) override;
    void Digest(const ImageContext& c, const DigestCheck& check) override {
        std::string expected = HexText(check.expected.data(), check.expected.size());
        if (check.Matches()) {
            Line("  " + c.image + ": digest verified (" + expected + ")");
        } else {
            Line("  " + c.image + ": digest mismatch: expected " + expected +
                 ", the receiver returned " +
                 HexText(check.received.data(), check.received.size()));
        }
    }
    void Tick(const ImageContext& c) override {
        Guard guard(lock_);
        // Without a live bar a tick prints nothing; otherwise frequent calls would flood a log
        // with lines.
        if (liveBar_) {
            DrawBar(c);
        }
    }
    // Once the terminal is gone, what would have gone to it goes to standard error, plainly.
    void TerminalGone() override {
        Guard guard(lock_);
        if (liveBar_) {
            // With liveBar_ off, later progress events take the PlainProgress path, and no erase
            // sequence is written to standard error.
            out_ = &err_;
            liveBar_ = false;
            barShown_ = false;
        }
    }
    void Interrupt(const std::string& text) override {
        Guard guard(lock_);
        ClearBar();
        Err(text);
        Redraw();
    }
    // The last state of the progress line stays on the screen.
    void FlashingOver() override {
        Guard guard(lock_);
        // The line end moves the cursor below the bar, so the next text does not overwrite it.
        if (liveBar_ && barShown_) {
            *out_ << "\n" << std::flush;
        }
        barShown_ = false;
    }
    void Restart(int32_t, const std::string& text) override { Line(text); }
    void Confirmation(const DeviceVersions&, bool, const std::string& text) override { Line(text); }
    void Waiting(const std::string&, uint32_t, const std::string& text) override { Line(text); }
    void Listed(const ListedReceiver& r) override {
        Guard guard(lock_);
        Out(ListedText(r));
        out_->flush();
    }
    void Summary(const std::vector<ReceiverSummary>& receivers) override {
        Guard guard(lock_);
        *out_ << SummaryTable(receivers) << std::flush;
    }
    int Result(int exitCode, const std::string& text, const char*) override {
        Guard guard(lock_);
        // The bar is not drawn again here, so the result is not followed by a progress line.
        ClearBar();
        if (exitCode == 0) {
            Out(text);
            out_->flush();
        } else {
            Err(OneLine(text));
        }
        return exitCode;
    }

  private:
    using Guard = OptionalLock;

    // Every text may carry names and words from the package, the receiver or the command
    // line: nothing of them reaches the terminal as a control character.
    void Out(const std::string& text) { *out_ << prefix_ << Safe(text) << "\n"; }
    void Err(const std::string& text) {
        // What was said on out comes first when both streams lead to the same place.
        out_->flush();
        err_ << "quenstral-flash: " << prefix_ << Safe(text) << std::endl;
    }
    // A lasting line: above the progress line, which is drawn again below it.
    void Line(const std::string& text) {
        Guard guard(lock_);
        ClearBar();
        Out(text);
        Redraw();
        out_->flush();
    }
    void DrawBar(const ImageContext& c);
    void ClearBar() {
        if (liveBar_ && barShown_) {
            *out_ << kClearLine;
            // Forgetting the drawn text makes the next DrawBar write it again, even when the line
            // has not changed.
            drawn_.clear();
        }
    }
    void Redraw() {
        if (liveBar_ && barShown_) {
            DrawBar(last_);
        }
    }
    void PlainProgress(const ImageContext& c);

    std::ostream* out_;  // standard output, or standard error once the terminal is gone
    // Both streams are borrowed, not owned; out_ is a pointer because TerminalGone redirects it.
    std::ostream& err_;
    // Escaped once in the constructor, so Out and Err add it as it is.
    std::string prefix_;
    std::recursive_mutex* lock_;
    bool liveBar_;
    int columns_;
    bool barShown_ = false;
    const char* phase_ = "sending";
    // Holds the progress by pointer, so the caller's UpgradeProgress must live as long as the bar
    // can be redrawn.
    ImageContext last_;
    std::string drawn_;  // the progress line on the screen
};

void TextReporter::DrawBar(const ImageContext& c) {
    ImageContext shown = c;
    // Only the copy is escaped: last_ keeps the raw name, or each redraw would escape it again.
    shown.image = Safe(c.image);
    std::string line = FormatProgressLine(ProgressViewOf(shown, phase_), columns_);
    last_ = c;
    // Ticks come often; an unchanged line is not written again, which avoids flicker and needless
    // output.
    if (barShown_ && line == drawn_) {
        return;
    }
    *out_ << kClearLine << line << std::flush;
    drawn_ = line;
    barShown_ = true;
}

// "  Main image: sent 46% (59988/130000 bytes), 48% of the upgrade, 1.4 MB/s, 0:01 left, 0:02"
void TextReporter::PlainProgress(const ImageContext& c) {
    const UpgradeProgress& p = *c.progress;
    std::string line = "  " + c.image + ": sent " + std::to_string(p.ImagePercent()) + "% (" +
                       std::to_string(p.ImageSent()) + "/" + std::to_string(p.ImageLength()) +
                       " bytes), " + std::to_string(p.Percent()) + "% of the upgrade";
    // Rate and time left are dropped from the line while there is no value for them.
    if (auto rate = p.BytesPerSecond()) {
        line += ", " + RateText(*rate);
    }
    if (auto left = p.SecondsLeft()) {
        // ElapsedText takes milliseconds: 1 second left becomes 1000 and reads "0:01".
        line += ", " + ElapsedText(static_cast<uint32_t>(*left * 1000)) + " left";
    }
    Out(line + ", " + ElapsedText(c.elapsedMs));
    out_->flush();
}

void TextReporter::ImageEvent(const ImageContext& c, const EngineEvent& e) {
    Guard guard(lock_);
    // Context and phase are set before Line, because its Redraw draws the bar from them.
    last_ = c;
    phase_ = PhaseAfter(e, phase_);
    // A started event without text prints no line of its own, yet still sets the phase to
    // "sending".
    bool lasting = (e.code == FLASH_EVENT_STARTED && e.hasText) || e.code == FLASH_EVENT_FLASHING ||
                   e.code == FLASH_EVENT_FLASHED || e.code == FLASH_EVENT_FAILED;
    if (lasting) {
        // A failure of "Main image" with the text "no reply" reads "  Main image: failed: no
        // reply"; a started event shows its text without the image's name.
        std::string prefix = e.code == FLASH_EVENT_STARTED ? "  " : "  " + c.image + ": ";
        std::string failed = e.code == FLASH_EVENT_FAILED ? "failed: " : "";
        Line(prefix + failed + OneLine(e.text));
    } else if (e.code == FLASH_EVENT_PROGRESS && !liveBar_) {
        PlainProgress(c);
    }
    if (liveBar_) {
        // Draws the first bar; if Line has just redrawn it, DrawBar finds the same text and writes
        // nothing.
        DrawBar(c);
    }
}

}  // namespace

// The sink's streams and lock must outlive the reporter; the device name is copied into its
// prefix.
std::unique_ptr<Reporter> MakeTextReporter(const ReportSink& sink, bool liveBar, int columns) {
    return std::make_unique<TextReporter>(sink, liveBar, columns);
}

}  // namespace qx::flashtool
