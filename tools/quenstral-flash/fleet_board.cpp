// The bench's live board and its reporters.
#include "tools/quenstral-flash/fleet_board.h"

#include <algorithm>
#include <ostream>

#include "tools/quenstral-flash/progress_line.h"
#include "tools/quenstral-flash/receiver_link.h"

namespace qx::flashtool {

namespace {

// Erases the line the cursor is on.
constexpr const char* kClearLine = "\r\033[K";

// lines must be at least 1, since terminals commonly take a count of 0 as 1.
std::string CursorUp(size_t lines) {
    return "\033[" + std::to_string(lines) + "A";
}
std::string CursorDown(size_t lines) {
    return "\033[" + std::to_string(lines) + "B";
}

}  // namespace

FleetBoard::FleetBoard(std::ostream& out, size_t count, int columns)
    : out_(out), lines_(count), columns_(columns) {}

// Cuts to one less than the width, 79 characters of 80, because a line that wrapped would fill two
// rows and put the cursor moves off. max keeps a width of 0 from turning into a huge unsigned
// length.
std::string FleetBoard::Fitted(const std::string& text) const {
    return text.substr(0, static_cast<size_t>(std::max(columns_ - 1, 0)));
}

// The caller holds mutex_. While drawn_ is true the cursor rests at the start of the row below the
// board, so going up by the number of lines reaches its first row; otherwise the board is drawn
// from where the cursor is.
void FleetBoard::DrawAll() {
    if (drawn_) {
        out_ << CursorUp(lines_.size());
    }
    for (const std::string& line : lines_) {
        out_ << kClearLine << Fitted(line) << "\n";
    }
    out_ << std::flush;
    drawn_ = true;
}

void FleetBoard::Start() {
    std::lock_guard lock(mutex_);
    DrawAll();
}

void FleetBoard::SetLine(size_t index, const std::string& text) {
    std::lock_guard lock(mutex_);
    if (index >= lines_.size() || lines_[index] == text) {
        return;
    }
    // Stored even when it is not drawn now, so the next DrawAll shows it.
    lines_[index] = text;
    if (!drawn_ || paused_) {
        return;
    }
    // Counted from the row below the board: in a board of three lines, index 1 is two rows up. The
    // cursor then goes back down as far, which keeps the position DrawAll relies on.
    size_t up = lines_.size() - index;
    out_ << CursorUp(up) << kClearLine << Fitted(text) << CursorDown(up) << "\r" << std::flush;
}

void FleetBoard::Note(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (drawn_ && !paused_) {
        out_ << CursorUp(lines_.size());
        // The cursor is already at the top, so DrawAll must not move up again. The note takes the
        // board's first row and the board is redrawn one row lower, which leaves notes standing
        // above it.
        drawn_ = false;
    }
    out_ << kClearLine << text << "\n";
    if (!paused_) {
        DrawAll();
    }
    out_ << std::flush;
}

void FleetBoard::NoteOnce(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        if (noted_) {
            return;
        }
        // Set under the lock, so of several receivers' threads only one goes on. The flag covers
        // the whole board, not each text, and the lock is released before Note takes it again.
        noted_ = true;
    }
    Note(text);
}

void FleetBoard::Pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void FleetBoard::Resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    // The question and its answer moved the cursor, so the board is drawn afresh below them, with
    // the lines stored during the pause.
    drawn_ = false;
    DrawAll();
}

void FleetBoard::Finish() {
    std::lock_guard lock(mutex_);
    // Leaves the last board on the screen and stops further drawing, so the summary printed below
    // it is not overwritten.
    paused_ = true;
}

namespace {

// Turns one receiver's reports into its single line on the shared board; what must outlast the
// next update, such as a warning, goes to a note above the board instead.
class BoardReporter : public Reporter {
  public:
    BoardReporter(FleetBoard& board, size_t index, const std::string& device, size_t nameWidth)
        : board_(board),
          index_(index),
          device_(device),
          label_(device +
                 std::string(nameWidth > device.size() ? nameWidth - device.size() : 0, ' ')) {
        Say("asking its versions");
    }

    void Package(const PackageInfo&) override {}
    void Signature(const SignatureInfo&) override {}
    void Warning(const std::string& text) override { board_.Note(device_ + ": " + OneLine(text)); }
    void Versions(const DeviceVersions& v, int32_t) override { Say("runs " + VersionsText(v)); }
    void DecisionMade(const Decision&, const std::vector<std::string>& lines, bool) override {
        if (!lines.empty()) {
            // There is room for one line only, so the last of the explanation stands for all of
            // it.
            Say(lines.back());
        }
    }
    void GroupStart(const std::string&, int) override {}
    void GroupEnd(const std::string&, bool) override {}
    void ImageEvent(const ImageContext& c, const EngineEvent& e) override {
        // The phase is updated before the line is drawn, and kept because later ticks bring no
        // event to derive it from.
        phase_ = PhaseAfter(e, phase_);
        Tick(c);
    }
    void Digest(const ImageContext& c, const DigestCheck& check) override {
        if (!check.Matches()) {
            board_.Note(device_ + ": " + c.image + ": digest mismatch");
        }
    }
    void Tick(const ImageContext& c) override {
        ProgressView view = ProgressViewOf(c, phase_);
        view.device = label_;
        board_.SetLine(index_, FormatProgressLine(view, board_.Columns()) + stopping_);
    }
    void Interrupt(const std::string&) override {
        // Each receiver marks its own line, from its next tick on, while NoteOnce keeps the shared
        // message from appearing once per receiver.
        stopping_ = " (stops after this image)";
        board_.NoteOnce(
            "stopping every receiver after its current image (an image is never abandoned "
            "half way)");
    }
    void FlashingOver() override {}
    void Restart(int32_t, const std::string&) override { Say("restarted; waiting for it"); }
    void Confirmation(const DeviceVersions&, bool, const std::string& text) override { Say(text); }
    void Waiting(const std::string&, uint32_t, const std::string&) override {}
    void Listed(const ListedReceiver&) override {}
    void Summary(const std::vector<ReceiverSummary>&) override {}
    int Result(int exitCode, const std::string& text, const char*) override {
        Say(OneLine(text));
        return exitCode;
    }

  private:
    void Say(const std::string& text) { board_.SetLine(index_, label_ + " " + text); }

    FleetBoard& board_;
    size_t index_;
    std::string device_;
    std::string label_;  // the device's name padded to the widest of the bench
    // Not owned: PhaseAfter must return text that outlives the reporter, as a literal does.
    const char* phase_ = "sending";
    std::string stopping_;
};

}  // namespace

std::unique_ptr<Reporter> MakeBoardReporter(FleetBoard& board, size_t index,
                                            const std::string& device, size_t nameWidth) {
    // The reporter keeps a reference to the board, which must exist for as long as the reporter is
    // called.
    return std::make_unique<BoardReporter>(board, index, device, nameWidth);
}

}  // namespace qx::flashtool
