// The resources a program gives the user-interface layer: string table, dialog templates,
// bitmaps and icons, installed once at start-up and looked up by ID.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qx::ui {

// What a control of a template is.
enum class ControlKind : uint8_t {
    kStaticText,   // left-aligned, word-wrapped text; "\n" breaks the line
    kProgressBar,  // horizontal bar, range 0..100 until set
    kBitmap,       // shows the bitmap resource imageId
};

// One control of a dialog template, coordinates in dialog units.
struct ControlTemplate {
    int32_t id;  // IDC_STATIC (-1) for a control without ID
    ControlKind kind;
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    uint32_t imageId = 0;     // bitmap resource of a kBitmap control
    bool staticEdge = false;  // a sunken one-pixel edge around the control
};

// A page layout: caption, size and font, and its controls in template order.
struct DialogTemplate {
    uint32_t id;
    std::string_view caption;
    int16_t width;
    int16_t height;
    std::string_view fontFace;
    uint16_t pointSize;
    std::span<const ControlTemplate> controls;
};

// One entry of the string table.
struct StringResource {
    uint32_t id;
    std::string_view text;
};

// A bitmap (BMP file bytes) or an icon (ICO file bytes).
struct BinaryResource {
    uint32_t id;
    std::span<const uint8_t> bytes;
};

// Everything a program brings. applicationIconId names the icon that frame windows show.
struct ResourceSet {
    std::span<const StringResource> strings;
    std::span<const DialogTemplate> dialogs;
    std::span<const BinaryResource> bitmaps;
    std::span<const BinaryResource> icons;
    uint32_t applicationIconId = 0;
};

// Makes set the resources every lookup below reads. set must outlive every use; installing
// again replaces the earlier set. Call on the user-interface thread before pages are shown.
void InstallResources(const ResourceSet& set);

// The installed set, or nullptr when none was installed.
const ResourceSet* InstalledResources();

// The text of string id, or nothing when the table has no such entry.
std::optional<std::string_view> FindString(uint32_t id);

// The text of string id; empty when the table has no such entry.
std::string LoadString(uint32_t id);

// The dialog template id, or nullptr.
const DialogTemplate* FindDialog(uint32_t id);

// The bytes of bitmap or icon id; empty when there is none.
std::span<const uint8_t> FindBitmap(uint32_t id);
std::span<const uint8_t> FindIcon(uint32_t id);

}  // namespace qx::ui
