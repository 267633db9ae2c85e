// Fonts made from descriptions with CreateFontIndirectA, and the conversion between a LOGFONT
// and a description.
#include "platform/ui/font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ui/win32/control_owner.h"
#include "platform/ui/win32/font_description.h"
#include "platform/ui/win32/win32_handles.h"

namespace qx::ui {
namespace {

// Converts between point-based font descriptions and pixel-based LOGFONTs, and creates GDI fonts
// from them. Both directions use the screen's vertical resolution, with 96 as the fallback.
// CreateFontIndirect wraps the new font in a shared FontHandle, which controls may hold too, so
// the GDI font outlives the Font object while one still uses it.
constexpr double kPointsPerInch = 72;
constexpr int32_t kNormalWeight = 400;

// Pixels per inch down the screen, which a LOGFONT's height is measured in.
int ScreenPixelsPerInchY() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen == nullptr ? 96 : GetDeviceCaps(screen, LOGPIXELSY);
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    // Never returns 0, since DescribeLogFont divides by it.
    return dpi > 0 ? dpi : 96;
}

}  // namespace

FontDescription DescribeLogFont(const LOGFONTA& logFont) {
    FontDescription description;
    // The length is bounded because a name may fill the array without a terminator.
    description.faceName.assign(logFont.lfFaceName, strnlen(logFont.lfFaceName, LF_FACESIZE));
    // A negative height is the character height, a positive one the cell's; both in pixels.
    description.pointSize = std::abs(logFont.lfHeight) * kPointsPerInch / ScreenPixelsPerInchY();
    description.weight = logFont.lfWeight == FW_DONTCARE ? kNormalWeight : logFont.lfWeight;
    description.italic = logFont.lfItalic != 0 ? 1 : 0;
    description.underline = logFont.lfUnderline != 0 ? 1 : 0;
    description.strikeOut = logFont.lfStrikeOut != 0 ? 1 : 0;
    return description;
}

LOGFONTA LogFontFor(const FontDescription& description) {
    LOGFONTA logFont = {};
    // Negative asks for character height. At 96 pixels per inch, 8 points is 10.67, stored as -11;
    // DescribeLogFont reads that back as 8.25, so a round trip is not exact.
    logFont.lfHeight = -static_cast<LONG>(
        std::lround(description.pointSize * ScreenPixelsPerInchY() / kPointsPerInch));
    // A weight of 0 becomes 100 here, not FW_DONTCARE.
    logFont.lfWeight = std::clamp(description.weight, 100, 900);
    logFont.lfItalic = description.italic != 0 ? TRUE : FALSE;
    logFont.lfUnderline = description.underline != 0 ? TRUE : FALSE;
    logFont.lfStrikeOut = description.strikeOut != 0 ? TRUE : FALSE;
    logFont.lfCharSet = DEFAULT_CHARSET;
    // copy() writes no terminator; the zeroed struct and the byte left free supply it, and longer
    // names are cut.
    description.faceName.copy(logFont.lfFaceName, LF_FACESIZE - 1);
    return logFont;
}

// Defaulted here, where control_owner.h makes Impl a complete type.
Font::Font() = default;
Font::~Font() = default;
Font::Font(Font&& other) noexcept = default;
Font& Font::operator=(Font&& other) noexcept = default;

int Font::CreateFontIndirect(const FontDescription& description) {
    // Written as a negated comparison so that a NaN size is refused too.
    if (description.faceName.empty() || !(description.pointSize > 0)) {
        return 0;
    }
    const LOGFONTA logFont = LogFontFor(description);
    HFONT font = CreateFontIndirectA(&logFont);
    if (font == nullptr) {
        return 0;
    }
    auto impl = std::make_unique<Impl>();
    impl->handle = std::make_shared<const FontHandle>(font);
    // Replaced only after creation succeeds, so a failed call keeps the previous font.
    impl_ = std::move(impl);
    return 1;
}

// Lets go of this object's share only; the GDI font is deleted when no control holds it either.
void Font::DeleteObject() {
    impl_.reset();
}

HFONT HfontOf(const Font& font) {
    return font.IsValid() ? font.GetImpl()->handle->Get() : nullptr;
}

}  // namespace qx::ui
