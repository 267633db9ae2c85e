// Fonts as the pages see them: a control's font description, and fonts made from one that
// the creating page owns.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class QFont;

namespace qx::ui {

// The full description of a font (the pages read it, change a field and create a font).
struct FontDescription {
    std::string faceName;   // the family the font was asked for
    double pointSize = 0;   // size in points
    int32_t weight = 400;   // 100..900; 400 normal, 700 bold
    uint8_t italic = 0;     // 1: italic
    uint8_t underline = 0;  // 1: underlined
    uint8_t strikeOut = 0;  // 1: struck out
};

// A font made from a description. Move-only; the page that creates it owns it and keeps it
// for as long as its control shows it (a control copies what it needs, so a font destroyed
// early leaves the control in that font, not dangling).
class Font {
  public:
    Font();
    ~Font();
    Font(Font&& other) noexcept;
    Font& operator=(Font&& other) noexcept;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Makes a font from description, replacing any font held before. 1 on success, 0 when the
    // description names no face or a size that is not positive.
    int CreateFontIndirect(const FontDescription& description);

    bool IsValid() const { return font_ != nullptr; }

    // Releases the font; the object becomes invalid.
    void DeleteObject();

    // The Qt font; only valid while IsValid().
    const QFont& QtFont() const { return *font_; }

  private:
    std::unique_ptr<QFont> font_;
};

// The description of a Qt font.
FontDescription DescribeFont(const QFont& font);

// The font that templates name as faceName and pointSize, mapped to an installed,
// metrically close sans-serif family when the face is one of the classic dialog fonts.
QFont DialogFont(const std::string& faceName, double pointSize);

}  // namespace qx::ui
