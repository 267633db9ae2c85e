// Formatting of the terminal's progress line.
#include "tools/quenstral-flash/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qx::flashtool {

namespace {

constexpr int kMinBarCells = 10;
constexpr int kMaxBarCells = 30;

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
    char number[32];
    std::snprintf(number, sizeof number, " %d/%d ", v.imageNumber, v.imageCount);
    // Padded to their widest, so the bar keeps its size for the whole of an image.
    int digits = std::snprintf(nullptr, 0, "%lld", static_cast<long long>(v.length));
    char counts[128];
    std::snprintf(counts, sizeof counts, " %*lld/%lld bytes %5s %-11s", digits,
                  static_cast<long long>(v.sent), static_cast<long long>(v.length),
                  ElapsedText(v.elapsedMs).c_str(), v.phase);
    // Two columns for the bar's brackets; one column kept free at the end.
    int fixed = static_cast<int>(std::strlen(head) + std::strlen(number) + std::strlen(counts)) + 3;
    int cells =
        std::clamp(width - fixed - static_cast<int>(v.image.size()), kMinBarCells, kMaxBarCells);
    std::string line = head + Bar(v.percent, cells) + number;
    line += Fit(v.image, width - fixed - cells) + counts;
    return line.substr(0, std::max(width - 1, 0));
}

}  // namespace qx::flashtool
