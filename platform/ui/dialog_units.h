// Dialog units to pixels for the 8-point dialog font at 96 dpi (base units 6 x 13):
// one unit is 1.5 px across and 1.625 px down.
#pragma once
#include <cstdint>

namespace qx::ui {

// A rectangle in pixels: left, top, width, height.
struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Horizontal dialog units to pixels, rounded to the nearest pixel (halves away from zero).
int32_t DialogUnitsToPixelsX(int32_t units);

// Vertical dialog units to pixels, rounded to the nearest pixel (halves away from zero).
int32_t DialogUnitsToPixelsY(int32_t units);

// A rectangle given in dialog units (x, y, width, height) in pixels, each field converted
// on its own.
PixelRect DialogRectToPixels(int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace qx::ui
