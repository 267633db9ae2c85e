// Dialog units to pixels for the 8-point dialog font at 96 dpi.
#include "platform/ui/dialog_units.h"

#include <cmath>

namespace qx::ui {

int32_t DialogUnitsToPixelsX(int32_t units) {
    return static_cast<int32_t>(std::lround(units * 1.5));
}

int32_t DialogUnitsToPixelsY(int32_t units) {
    return static_cast<int32_t>(std::lround(units * 1.625));
}

PixelRect DialogRectToPixels(int32_t x, int32_t y, int32_t width, int32_t height) {
    return {DialogUnitsToPixelsX(x), DialogUnitsToPixelsY(y), DialogUnitsToPixelsX(width),
            DialogUnitsToPixelsY(height)};
}

}  // namespace qx::ui
