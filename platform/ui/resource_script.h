// A resource set as a resource script (.rc) for the Windows resource compiler: its string
// table, its dialog templates as wizard pages, its bitmaps and icons as the files the script
// names. The Windows build compiles the program's resources from the very tables the other
// build shows, so a text or a layout is changed in one place for both.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ui/resources.h"

namespace qx::ui {

// The file that the script names for bitmap id or icon id, inside directory.
std::string BitmapFileName(const std::string& directory, uint32_t id);
std::string IconFileName(const std::string& directory, uint32_t id);

// The script for set, naming its binary resources inside directory. Every dialog is a wizard
// page (child, disabled, with a caption); one with a control that has a static edge is of the
// extended kind, with the same font (normal weight, not italic, the default character set).
// Empty, with *error saying which resource and why, when a text holds a byte a script cannot
// carry: a control character other than line feed and tab, or one outside ASCII.
std::string ResourceScript(const ResourceSet& set, const std::string& directory,
                           std::string* error);

}  // namespace qx::ui
