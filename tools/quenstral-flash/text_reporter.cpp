// The text reporter: what a person reads, with a progress line redrawn in place on a terminal
// and plain lines elsewhere.
#include <ostream>

#include "device/usb_device.h"
#include "flash/flash_events.h"
#include "tools/quenstral-flash/progress_line.h"
#include "tools/quenstral-flash/receiver_link.h"
#include "tools/quenstral-flash/reporter.h"
#include "tools/text/terminal_text.h"

namespace qx::flashtool {

namespace {

// Erases the line the cursor is on.
constexpr const char* kClearLine = "\r\033[K";

// Names, paths and texts from the package, the receiver or the command line, as they may be
// shown: nothing of them reaches the terminal as a control character.
std::string Safe(const std::string& text) {
    return qx::tooltext::EscapeForTerminal(text);
}

class TextReporter : public Reporter {
  public:
    TextReporter(std::ostream& out, std::ostream& err, bool liveBar, int columns)
        : out_(&out), err_(err), liveBar_(liveBar), columns_(columns) {}

    void Package(const PackageInfo& p) override {
        *out_ << "Package: " << Safe(p.path) << "\n  receiver " << p.receiver.Text()
              << ", remote control " << p.remote.Text() << " (" << p.images << " images, "
              << p.bytes << " bytes)\n";
    }
    void Signature(const SignatureInfo& s) override {
        *out_ << "Signature: " << Safe(s.text) << "\n" << std::flush;
    }
    void Warning(const std::string& text) override {
        out_->flush();
        err_ << "quenstral-flash: " << Safe(OneLine(text)) << std::endl;
    }
    void Versions(const DeviceVersions& v, int32_t reply) override {
        *out_ << "Receiver runs: " << VersionsText(v) << "\n";
        if (reply != static_cast<int32_t>(VERSION_REPLY_SIZE)) {
            *out_ << "  (its version reply had " << reply << " of " << VERSION_REPLY_SIZE
                  << " bytes; what is missing reads as 0)\n";
        }
    }
    void DecisionMade(const Decision&, const std::vector<std::string>& lines,
                      bool dryRun) override {
        for (const std::string& line : lines) {
            *out_ << Safe(line) << "\n";
        }
        if (dryRun) {
            *out_ << "Dry run: nothing was sent to the receiver but the version query.\n";
        }
        out_->flush();
    }
    void GroupStart(const std::string& group, int images) override {
        Line(Safe(group) + ": " + std::to_string(images) + (images == 1 ? " image" : " images"));
    }
    void GroupEnd(const std::string& group, bool flashed) override {
        Line(Safe(group) + (flashed ? ": flashed" : ": not flashed"));
    }
    void ImageEvent(const ImageContext& c, const EngineEvent& e) override;
    void Tick(const ImageContext& c) override {
        if (liveBar_) {
            DrawBar(c);
        }
    }
    // Output that went to the terminal goes to stderr from now on, without the live line.
    void TerminalGone() override {
        if (liveBar_) {
            out_ = &err_;
            liveBar_ = false;
            barShown_ = false;
        }
    }
    void Interrupt(const std::string& text) override {
        ClearBar();
        err_ << "quenstral-flash: " << Safe(text) << std::endl;
        Redraw();
    }
    // The last state of the progress line stays on the screen.
    void FlashingOver() override {
        if (liveBar_ && barShown_) {
            *out_ << "\n" << std::flush;
        }
        barShown_ = false;
    }
    void Restart(int32_t, const std::string& text) override { Line(Safe(text)); }
    void Confirmation(const DeviceVersions&, bool, const std::string& text) override {
        Line(Safe(text));
    }
    int Result(int exitCode, const std::string& text) override {
        ClearBar();
        if (exitCode == 0) {
            *out_ << Safe(text) << std::endl;
        } else {
            out_->flush();
            err_ << "quenstral-flash: " << Safe(OneLine(text)) << std::endl;
        }
        return exitCode;
    }

  private:
    // A lasting line: above the progress line, which is drawn again below it.
    void Line(const std::string& text) {
        ClearBar();
        *out_ << text << "\n";
        Redraw();
        out_->flush();
    }
    void DrawBar(const ImageContext& c) {
        ProgressView view{
            c.progress->Percent(),     Safe(c.image), c.number, c.count, c.progress->ImageSent(),
            c.progress->ImageLength(), c.elapsedMs,   phase_};
        std::string line = FormatProgressLine(view, columns_);
        last_ = c;
        if (barShown_ && line == drawn_) {
            return;
        }
        *out_ << kClearLine << line << std::flush;
        drawn_ = line;
        barShown_ = true;
    }
    void ClearBar() {
        if (liveBar_ && barShown_) {
            *out_ << kClearLine;
            drawn_.clear();
        }
    }
    void Redraw() {
        if (liveBar_ && barShown_) {
            DrawBar(last_);
        }
    }

    std::ostream* out_;
    std::ostream& err_;
    bool liveBar_;
    int columns_;
    bool barShown_ = false;
    const char* phase_ = "sending";
    ImageContext last_;
    std::string drawn_;  // the progress line on the screen
};

void TextReporter::ImageEvent(const ImageContext& c, const EngineEvent& e) {
    last_ = c;
    if (e.code == FLASH_EVENT_STARTED) {
        phase_ = "sending";
    } else if (e.code == FLASH_EVENT_FLASHING) {
        phase_ = "programming";
    } else if (e.code == FLASH_EVENT_FLASHED) {
        phase_ = "flashed";
    } else if (e.code == FLASH_EVENT_FAILED) {
        phase_ = "failed";
    }
    bool lasting = (e.code == FLASH_EVENT_STARTED && e.hasText) || e.code == FLASH_EVENT_FLASHING ||
                   e.code == FLASH_EVENT_FLASHED || e.code == FLASH_EVENT_FAILED;
    if (lasting) {
        std::string prefix = e.code == FLASH_EVENT_STARTED ? "  " : "  " + Safe(c.image) + ": ";
        std::string failed = e.code == FLASH_EVENT_FAILED ? "failed: " : "";
        Line(prefix + failed + Safe(OneLine(e.text)));
    } else if (e.code == FLASH_EVENT_PROGRESS && !liveBar_) {
        *out_ << "  " << Safe(c.image) << ": " << Safe(OneLine(e.text)) << " ("
              << c.progress->ImageSent() << "/" << c.progress->ImageLength() << " bytes, "
              << c.progress->Percent() << "% of the upgrade, " << ElapsedText(c.elapsedMs) << ")"
              << std::endl;
    }
    if (liveBar_) {
        DrawBar(c);
    }
}

}  // namespace

std::unique_ptr<Reporter> MakeTextReporter(std::ostream& out, std::ostream& err, bool liveBar,
                                           int columns) {
    return std::make_unique<TextReporter>(out, err, liveBar, columns);
}

}  // namespace qx::flashtool
