// A dialog template as the resource compiler stored it (DLGTEMPLATE or DLGTEMPLATEEX), read
// back field by field, so a test can compare a program's compiled pages with their tables.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qx::ui::test {

struct DialogItemResource {
    uint32_t id;        // as stored: 0xFFFF is "no ID" in the older kind
    std::string klass;  // the class name in capitals (a predefined class's atom by its name)
    std::string title;  // the text, or "#" and the ordinal of a resource (a bitmap's)
    uint32_t style;
    uint32_t extendedStyle;
    int16_t x, y, width, height;
};

struct DialogResource {
    bool extended;
    uint32_t style;
    uint32_t extendedStyle;
    int16_t x, y, width, height;
    std::string caption;
    uint16_t pointSize;
    uint16_t weight;  // extended kind only
    uint8_t italic;   // extended kind only
    uint8_t charset;  // extended kind only
    std::string face;
    std::vector<DialogItemResource> items;
};

// The template in bytes; nothing when it runs past their end or is malformed.
std::optional<DialogResource> ReadDialogResource(std::span<const uint8_t> bytes);

}  // namespace qx::ui::test
