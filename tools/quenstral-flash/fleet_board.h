// The live view of a bench on a terminal: one line per receiver, each redrawn in place, and
// lasting notes above them; and the reporter that keeps one receiver's line.
#pragma once
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/quenstral-flash/reporter.h"

namespace qx::flashtool {

class FleetBoard {
  public:
    // count lines on out, a terminal of columns width. Draws nothing until Start.
    FleetBoard(std::ostream& out, size_t count, int columns);

    // Draws every line below the cursor; later changes redraw in place.
    void Start();
    // Line index now reads text (cut to the terminal's width).
    void SetLine(size_t index, const std::string& text);
    // A lasting line above the board, which moves down by one.
    void Note(const std::string& text);
    // The first time it is given, the same as Note; afterwards nothing.
    void NoteOnce(const std::string& text);
    // Something else writes below the board until Resume, which draws it again below that.
    void Pause();
    void Resume();
    // Leaves the board's last state on the screen; the cursor stays below it.
    void Finish();

    int Columns() const { return columns_; }

  private:
    void DrawAll();
    std::string Fitted(const std::string& text) const;

    std::mutex mutex_;
    std::ostream& out_;
    std::vector<std::string> lines_;
    int columns_;
    bool drawn_ = false;  // the lines are on the screen, the cursor just below them
    bool paused_ = false;
    bool noted_ = false;
};

// The reporter of receiver index of a bench: its line on the board says where it stands.
std::unique_ptr<Reporter> MakeBoardReporter(FleetBoard& board, size_t index,
                                            const std::string& device, size_t nameWidth);

}  // namespace qx::flashtool
