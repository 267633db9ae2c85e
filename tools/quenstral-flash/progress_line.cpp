// Formatting of the terminal's progress line.
#include "tools/quenstral-flash/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qx::flashtool {

namespace {

constexpr int kMinBarCells = 10;
constexpr int kMaxBarCells = 30;
// The widest rate and time left ("999.9 MB/s 9:59 left"), and the widest phase.
constexpr int kRateWidth = 20;
constexpr int kPhaseWidth = 11;

std::string Bar(int percent, int cells) {
    int filled = std::clamp(percent, 0, 100) * cells / 100;
    return "[" + std::string(filled, '#') + std::string(cells - filled, '-') + "] ";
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

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// The fields of one line; those after the name are padded to their widest within an image.
struct Fields {
    std::string head;    // device and the upgrade's percent
    std::string number;  // "3/3 "
    std::string counts;  // the image's bytes
    std::string slot;    // rate and time left while sending, else the phase
    std::string tail;    // elapsed time
    int Width() const {
        return static_cast<int>(head.size() + number.size() + counts.size() + slot.size() +
                                tail.size());
    }
};

// The phase, or while sending the rate and the time left once they are known.
std::string Slot(const ProgressView& v, bool withRate) {
    bool rate = withRate && v.bytesPerSecond && std::strcmp(v.phase, "sending") == 0;
    if (!rate) {
        return Format("  %-*s", withRate ? kRateWidth : kPhaseWidth, v.phase);
    }
    std::string left =
        v.secondsLeft ? ElapsedText(static_cast<uint32_t>(*v.secondsLeft * 1000)) + " left" : "";
    std::string text = RateText(*v.bytesPerSecond) + " " + left;
    return Format("  %-*s", kRateWidth, text.c_str());
}

Fields MakeFields(const ProgressView& v) {
    Fields f;
    f.head = v.device.empty() ? "" : v.device + " ";
    f.head += Format("%3d%% ", std::clamp(v.percent, 0, 100));
    f.number = Format("%d/%d ", v.imageNumber, v.imageCount);
    int digits = std::snprintf(nullptr, 0, "%lld", static_cast<long long>(v.length));
    f.counts = Format(" %*lld/%lld", digits, static_cast<long long>(v.sent),
                      static_cast<long long>(v.length));
    f.slot = Slot(v, true);
    f.tail = Format(" %5s", ElapsedText(v.elapsedMs).c_str());
    return f;
}

}  // namespace

std::string ElapsedText(uint32_t ms) {
    uint32_t s = ms / 1000;
    if (s >= 3600) {
        return Format("%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    }
    return Format("%u:%02u", s / 60, s % 60);
}

std::string RateText(int64_t bytesPerSecond) {
    if (bytesPerSecond >= 1000000) {
        return Format("%.1f MB/s", static_cast<double>(bytesPerSecond) / 1e6);
    }
    return Format("%lld kB/s", static_cast<long long>(bytesPerSecond / 1000));
}

std::string FormatProgressLine(const ProgressView& v, int width) {
    Fields f = MakeFields(v);
    int room = std::max(width - 1, 0);
    int name = static_cast<int>(v.image.size());
    bool bar = true;
    auto fits = [&] { return f.Width() + name + (bar ? kMinBarCells + 3 : 0) <= room; };
    // What is given up in turn while the line does not fit with the whole name.
    for (int step = 0; !fits() && step < 5; ++step) {
        if (step == 0) {
            f.tail.clear();
        } else if (step == 1) {
            bar = false;
        } else if (step == 2) {
            f.slot = Slot(v, false);
        } else if (step == 3) {
            f.counts.clear();
        } else {
            f.slot.clear();
        }
    }
    int cells = bar ? std::clamp(room - f.Width() - name - 3, kMinBarCells, kMaxBarCells) : 0;
    std::string line = f.head + (bar ? Bar(v.percent, cells) : "") + f.number;
    int after = static_cast<int>(f.counts.size() + f.slot.size() + f.tail.size());
    line += Fit(v.image, room - static_cast<int>(line.size()) - after);
    line += f.counts + f.slot + f.tail;
    return line.substr(0, room);
}

}  // namespace qx::flashtool
