// Formatting of the terminal's progress line.
#include "tools/quenstral-flash/progress_line.h"

#include <algorithm>
#include <cstdio>

namespace qx::flashtool {

namespace {

constexpr int kBarCells = 24;
constexpr int kNarrowBarCells = 10;

std::string Bar(int percent, int cells) {
    int filled = std::clamp(percent, 0, 100) * cells / 100;
    return "[" + std::string(filled, '#') + std::string(cells - filled, '-') + "]";
}

// The image's name cut to at most room columns, with "..." where it was cut.
std::string Fit(const std::string& name, int room) {
    if (static_cast<int>(name.size()) <= room) {
        return name;
    }
    if (room <= 3) {
        return std::string(std::max(room, 0), '.');
    }
    return name.substr(0, room - 3) + "...";
}

}  // namespace

std::string ElapsedText(uint32_t ms) {
    uint32_t s = ms / 1000;
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%u:%02u", s / 60, s % 60);
    }
    return text;
}

std::string FormatProgressLine(const ProgressView& v, int width) {
    char head[16];
    std::snprintf(head, sizeof head, "%3d%% ", std::clamp(v.percent, 0, 100));
    char counts[96];
    std::snprintf(counts, sizeof counts, " %lld/%lld bytes %s %s", static_cast<long long>(v.sent),
                  static_cast<long long>(v.length), ElapsedText(v.elapsedMs).c_str(),
                  v.programming ? "programming" : "sending");
    char number[32];
    std::snprintf(number, sizeof number, " %d/%d ", v.imageNumber, v.imageCount);
    std::string bar = Bar(v.percent, width >= 80 ? kBarCells : kNarrowBarCells);
    std::string line = head + bar + number;
    int room = width - 1 - static_cast<int>(line.size() + std::string(counts).size());
    line += Fit(v.image, room) + counts;
    return line.substr(0, std::max(width - 1, 0));
}

}  // namespace qx::flashtool
