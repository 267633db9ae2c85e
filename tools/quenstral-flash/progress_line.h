// The live progress line drawn on a terminal: percent, bar, image, bytes and elapsed time.
#pragma once
#include <cstdint>
#include <string>

namespace qx::flashtool {

struct ProgressView {
    int percent = 0;      // of the whole upgrade
    std::string image;    // the image being flashed
    int imageNumber = 0;  // 1-based
    int imageCount = 0;
    int64_t sent = 0;               // bytes of the image the receiver has taken
    int64_t length = 0;             // bytes of the image
    uint32_t elapsedMs = 0;         // since the first image began
    const char* phase = "sending";  // "sending", "programming", "flashed" or "failed"
};

// "1:05"; "1:02:03" from an hour on.
std::string ElapsedText(uint32_t ms);

// One line, narrower than width columns (so redrawing it after "\r" never wraps):
// " 42% [########------------] 3/3 QX main firmware 612000/1419082 bytes 0:23 sending".
// The bar takes the room left, 10 to 30 cells; the image's name is cut only below that.
std::string FormatProgressLine(const ProgressView& view, int width);

}  // namespace qx::flashtool
