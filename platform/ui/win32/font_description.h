// Internal: a GDI font's LOGFONT and the layer's font description, each made from the other at
// the screen's vertical resolution.
#pragma once
#include "platform/ui/font.h"
#include "platform/ui/win32/windows_api.h"

namespace qx::ui {

// The description of logFont: its face, its character height in points, weight and style.
FontDescription DescribeLogFont(const LOGFONTA& logFont);

// The LOGFONT of a font made from description (default character set, the system's default
// precision, quality and pitch, as a dialog template's font has them).
LOGFONTA LogFontFor(const FontDescription& description);

}  // namespace qx::ui
