// The bench's summary table.
#include "tools/quenstral-flash/summary_table.h"

#include <algorithm>
#include <array>

#include "tools/text/terminal_text.h"

namespace qx::flashtool {

namespace {

using Row = std::array<std::string, 4>;

// Lays the receivers out as rows of four texts, measures the first three columns over all rows,
// heading included, and then writes each row padded to those widths. Rows must be complete before
// measuring, since one long entry widens its column for every line.
std::string Padded(const std::string& text, size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

}  // namespace

std::string TableVersions(const std::optional<DeviceVersions>& v) {
    if (!v) {
        return "-";
    }
    return v->receiver.Text() + " / " +
           (IsRemoteControlDetected(v->remoteControl) ? v->remoteControl.Text() : "none");
}

std::string SummaryTable(const std::vector<ReceiverSummary>& receivers) {
    std::vector<Row> rows = {{"receiver", "before (receiver / remote)", "after", "result"}};
    for (const ReceiverSummary& r : receivers) {
        // The device names come from the command line, the results may carry the receiver's.
        rows.push_back({qx::tooltext::EscapeForTerminal(r.device), TableVersions(r.before),
                        TableVersions(r.after), qx::tooltext::EscapeForTerminal(r.result)});
    }
    std::array<size_t, 3> widths{};
    for (const Row& row : rows) {
        for (size_t i = 0; i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    std::string table;
    for (const Row& row : rows) {
        for (size_t i = 0; i < widths.size(); ++i) {
            // The 2 keeps a gap after the longest entry: widths 8 and text "abc" give 7 blanks.
            table += Padded(row[i], widths[i] + 2);
        }
        // Last column, so it needs no padding.
        table += row[3] + "\n";
    }
    return table;
}

}  // namespace qx::flashtool
