// Internal: the fonts that dialog templates name, on Qt, and a Qt font's description.
#pragma once
#include <QFont>
#include <string>

#include "platform/ui/font.h"

namespace qx::ui {

// The description of a Qt font.
FontDescription DescribeFont(const QFont& font);

// The font that templates name as faceName and pointSize, mapped to an installed,
// metrically close sans-serif family when the face is one of the classic dialog fonts.
QFont DialogFont(const std::string& faceName, double pointSize);

}  // namespace qx::ui
