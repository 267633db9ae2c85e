// The live progress line drawn on a terminal: percent, bar, image, its bytes, rate, time left,
// elapsed time and phase.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qx::flashtool {

struct ProgressView {
    int percent = 0;      // of the whole upgrade
    std::string image;    // the image being flashed
    int imageNumber = 0;  // 1-based
    int imageCount = 0;
    int64_t sent = 0;                       // bytes of the image the receiver has taken
    int64_t length = 0;                     // bytes of the image
    uint32_t elapsedMs = 0;                 // since the first image began
    const char* phase = "sending";          // "sending", "programming", "flashed" or "failed"
    std::optional<int64_t> bytesPerSecond;  // the image's transfer rate, once measured
    std::optional<int64_t> secondsLeft;     // of the image's transfer
    std::string device{};                   // put first when given (a bench of receivers)
};

// "1:05"; "1:02:03" from an hour on.
std::string ElapsedText(uint32_t ms);

// "1.4 MB/s", "820 kB/s" (decimal units).
std::string RateText(int64_t bytesPerSecond);

// One line, narrower than width columns (so redrawing it after "\r" never wraps):
// " 42% [######----] 3/3 QX main firmware  43%  612000/1419082 bytes  1.4 MB/s 0:01 left
// 0:23 sending". The bar takes the room left, 10 to 30 cells. When the line does not fit,
// the elapsed time goes first, then the bar, the rate (the phase stays), the bytes and the
// phase; the image's name is cut only when nothing else is left to give up. Within one image, at
// one width, every field keeps its place.
std::string FormatProgressLine(const ProgressView& view, int width);

}  // namespace qx::flashtool
