// Font descriptions, fonts made from them, and the mapping of the classic dialog fonts.
#include "platform/ui/font.h"

#include <QFont>
#include <QFontInfo>
#include <QStringList>
#include <algorithm>
#include <array>
#include <string_view>

#include "platform/ui/qt/dialog_font.h"
#include "platform/ui/qt/qt_widgets.h"

namespace qx::ui {
namespace {

// Faces that templates name for the dialog font; none is installed here.
constexpr std::array<std::string_view, 4> kDialogFaces = {"MS Sans Serif", "MS Shell Dlg",
                                                          "MS Shell Dlg 2", "Microsoft Sans Serif"};

// Installed families with the dialog font's metrics (6 x 13 px cells at 8 points), best first;
// fontconfig's sans is the last resort.
const QStringList& DialogFamilies() {
    // Qt tries the families in list order, so the order decides which installed one is used.
    static const QStringList families = {"Liberation Sans", "Arimo", "Nimbus Sans", "Helvetica",
                                         "Sans Serif"};
    return families;
}

// The match is exact, including case: "ms sans serif" is not mapped and goes to Qt as an ordinary
// family name.
bool IsDialogFace(const std::string& face) {
    return std::find(kDialogFaces.begin(), kDialogFaces.end(), face) != kDialogFaces.end();
}

}  // namespace

QFont DialogFont(const std::string& faceName, double pointSize) {
    QFont font;
    if (IsDialogFace(faceName)) {
        font.setFamilies(DialogFamilies());
    } else {
        font.setFamilies({QString::fromStdString(faceName)});
    }
    // Guides Qt's choice of a substitute when none of the named families is available.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    return font;
}

FontDescription DescribeFont(const QFont& font) {
    FontDescription description;
    // QFontInfo gives the family actually in use, not the one requested: a font made for "MS Sans
    // Serif" reports, for example, "Liberation Sans" where that is installed.
    description.faceName = QFontInfo(font).family().toStdString();
    // A font set in pixels has a point size of -1, so its size is converted: 16 pixels become 12
    // points.
    description.pointSize = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    description.weight = font.weight();
    description.italic = font.italic() ? 1 : 0;
    description.underline = font.underline() ? 1 : 0;
    description.strikeOut = font.strikeOut() ? 1 : 0;
    return description;
}

Font::Font() = default;
Font::~Font() = default;
Font::Font(Font&& other) noexcept = default;
Font& Font::operator=(Font&& other) noexcept = default;

int Font::CreateFontIndirect(const FontDescription& description) {
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes. A
    // refused description leaves the current font as it was.
    if (description.faceName.empty() || !(description.pointSize > 0)) {
        return 0;
    }
    auto impl = std::make_unique<Impl>();
    QFont& font = impl->font;
    font = DialogFont(description.faceName, description.pointSize);
    // Weights outside 100..900 are held at the nearer end, so 0 becomes 100.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(description.weight, 100, 900)));
    font.setItalic(description.italic != 0);
    font.setUnderline(description.underline != 0);
    font.setStrikeOut(description.strikeOut != 0);
    // Replaces the earlier Impl, which ends any reference QtFontOf gave out for it.
    impl_ = std::move(impl);
    return 1;
}

// Widgets given this font keep their own copies, but references from QtFontOf end here.
void Font::DeleteObject() {
    impl_.reset();
}

const QFont& QtFontOf(const Font& font) {
    return font.GetImpl()->font;
}

}  // namespace qx::ui
