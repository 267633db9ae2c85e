// Fonts as the pages see them: a control's font description, and fonts made from one that
// the creating page owns. User-interface thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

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
    // The backend's font.
    struct Impl;

    Font();
    ~Font();
    Font(Font&& other) noexcept;
    Font& operator=(Font&& other) noexcept;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Makes a font from description, replacing any font held before. 1 on success, 0 when the
    // description names no face or a size that is not positive.
    int CreateFontIndirect(const FontDescription& description);

    bool IsValid() const { return impl_ != nullptr; }

    // Releases the font; the object becomes invalid.
    void DeleteObject();

    // For the backend: the font, or null while invalid.
    const Impl* GetImpl() const { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qx::ui
