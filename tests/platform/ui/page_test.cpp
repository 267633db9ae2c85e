// Pages built from the wizard's templates: control placement in pixels, kinds, texts,
// progress bars, the side bitmap and italic fonts.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <vector>

#include "platform/ui/qt/qt_widgets.h"
#include "platform/ui/ui_constants.h"
#include "tests/platform/ui/ui_test_support.h"

namespace qx::ui {
namespace {

using test::ProcessPosted;
using test::ScriptedPage;

// A page of template id shown alone in a sheet.
class PageTest : public ::testing::Test {
  protected:
    // The fixture owns both objects and the sheet gets a bare pointer to the page. Posted work is
    // run before returning, so a test sees the page settled.
    void Show(uint32_t templateId) {
        test::EnsureApplication();
        page = std::make_unique<ScriptedPage>(templateId);
        sheet = std::make_unique<WizardSheet>();
        sheet->AddPage(page.get());
        ASSERT_TRUE(sheet->Create());
        ProcessPosted();
    }

    // The sheet goes first because it refers to the page. Resetting an empty pointer does nothing,
    // so a test may call this itself and the framework may call it again afterwards.
    void TearDown() override {
        sheet.reset();
        page.reset();
    }

    std::unique_ptr<ScriptedPage> page;
    std::unique_ptr<WizardSheet> sheet;
};

// One expected control: kind is compared as text with "text", "bar" or "bitmap", and id is -1 for
// the side bitmap.
struct Placement {
    uint32_t templateId;
    int32_t id;
    const char* kind;
    QRect pixels;
};

// Every control of every template in template order, in pixels of the 8-point dialog font.
const std::vector<Placement> kPlacements = {
    {111, 1006, "text", {180, 7, 264, 24}},   {111, 1001, "text", {180, 37, 263, 117}},
    {111, -1, "bitmap", {0, 7, 168, 229}},    {107, 1001, "text", {180, 7, 264, 130}},
    {107, -1, "bitmap", {0, 7, 168, 229}},    {109, 1001, "text", {180, 36, 261, 33}},
    {109, 1002, "bar", {182, 137, 246, 13}},  {109, 1004, "text", {180, 159, 261, 42}},
    {109, 1005, "text", {180, 70, 261, 21}},  {109, 1007, "text", {180, 7, 261, 21}},
    {109, -1, "bitmap", {0, 7, 168, 229}},    {108, -1, "bitmap", {0, 7, 168, 229}},
    {108, 1001, "text", {180, 7, 260, 78}},   {108, 1002, "bar", {182, 101, 252, 13}},
    {108, 1004, "text", {180, 125, 260, 36}}, {110, 1001, "text", {180, 7, 261, 120}},
    {110, -1, "bitmap", {0, 7, 168, 229}},
};

// Keeps the table's order, which the caller compares with creation order; for 107 it gives the
// text's rectangle and then the bitmap's.
std::vector<QRect> PlacedIn(const std::vector<Placement>& all, uint32_t templateId) {
    std::vector<QRect> rects;
    for (const Placement& p : all) {
        if (p.templateId == templateId) {
            rects.push_back(p.pixels);
        }
    }
    return rects;
}

TEST_F(PageTest, EveryTemplatePlacesItsControlsAtTheirPixelRectangles) {
    for (uint32_t templateId : {111u, 107u, 109u, 108u, 110u}) {
        SCOPED_TRACE(templateId);
        Show(templateId);
        // A template is 300 by 148 dialog units. Here a unit is 1.5 pixels wide and 1.625 high,
        // with halves rounded up: 300 gives 450, and 148 gives 240.5, so 241. In the same way a
        // control at x 121 lands at 181.5, so 182.
        EXPECT_EQ(qx::ui::WidgetOf(*page)->size(), QSize(450, 241));
        // Children in creation order are the controls in template order.
        std::vector<QRect> actual;
        // Comparing the whole list also catches an extra, missing or reordered widget, which the
        // lookups by id below would not.
        for (QObject* child : qx::ui::WidgetOf(*page)->children()) {
            if (auto* widget = qobject_cast<QWidget*>(child)) {
                actual.push_back(widget->geometry());
            }
        }
        EXPECT_EQ(actual, PlacedIn(kPlacements, templateId));
        for (const Placement& p : kPlacements) {
            if (p.templateId != templateId) {
                continue;
            }
            const Control control = page->GetDlgItem(p.id);
            ASSERT_TRUE(control.IsValid()) << p.id;
            EXPECT_EQ(qx::ui::WidgetOf(control)->geometry(), p.pixels) << p.id;
            StaticText text;
            ProgressBar bar;
            BitmapControl bitmap;
            // Each control is tried with all three wrappers, and only the one of its own kind may
            // bind; a wrong kind is refused with false.
            EXPECT_EQ(page->BindControl(p.id, text), std::string(p.kind) == "text") << p.id;
            EXPECT_EQ(page->BindControl(p.id, bar), std::string(p.kind) == "bar") << p.id;
            EXPECT_EQ(page->BindControl(p.id, bitmap), std::string(p.kind) == "bitmap") << p.id;
        }
        // Closes this sheet before the next round. Show replaces the page first, which would
        // otherwise destroy it while the old sheet still refers to it.
        TearDown();
    }
}

TEST_F(PageTest, MissingControlGivesAnInvalidHandleThatDoesNothing) {
    Show(107);
    // Templates 108 and 109 have a control 1004, but 107 does not, so the lookup fails on the page
    // and not for an unknown number.
    Control missing = page->GetDlgItem(1004);
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(missing.ShowWindow(SW_SHOW), 0);
    missing.SetWindowText("ignored");
    EXPECT_EQ(missing.GetWindowText(), "");
    StaticText text;
    EXPECT_FALSE(page->BindControl(1004, text));
}

TEST_F(PageTest, StaticTextIsLeftAlignedWrappedPlainTextWithLineFeedsAsBreaks) {
    Show(107);
    StaticText text;
    ASSERT_TRUE(page->BindControl(1001, text));
    auto* label = qobject_cast<QLabel*>(qx::ui::WidgetOf(text));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
    // With plain text Qt does not look for markup, so a text holding tags would appear as written.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);

    text.SetWindowText("one line");
    const int oneLine = label->heightForWidth(label->width());
    // Five line feeds make six lines, two of the breaks coming from blank lines after the first.
    // The check asks for at least five times the one-line height, which leaves room for margins
    // counted once in both measurements.
    const std::string lines = "Your receiver is not detected. \n\n\n1) first\n\n2) second";
    text.SetWindowText(lines);
    EXPECT_EQ(text.GetWindowText(), lines);
    EXPECT_GE(label->heightForWidth(label->width()), 5 * oneLine);
}

TEST_F(PageTest, LongTextWrapsInsideItsControl) {
    Show(107);
    StaticText text;
    ASSERT_TRUE(page->BindControl(1001, text));
    auto* label = qobject_cast<QLabel*>(qx::ui::WidgetOf(text));
    text.SetWindowText("short");
    const int oneLine = label->heightForWidth(label->width());
    // There is no line feed in this text, so any height beyond one line can come only from
    // wrapping.
    text.SetWindowText(std::string(20, 'x') + std::string(40, ' ') + "words that go on and on " +
                       "until they no longer fit on one line of this text");
    EXPECT_GT(label->heightForWidth(label->width()), oneLine);
}

TEST_F(PageTest, ProgressBarKeepsRangeClampsPositionAndShowsOrHides) {
    Show(108);
    ProgressBar bar;
    ASSERT_TRUE(page->BindControl(1002, bar));
    EXPECT_EQ(bar.SetRange32(0, 100), 1);
    // SetPos returns the position it replaces: 0 at first, then 40 when 75 is set.
    EXPECT_EQ(bar.SetPos(40), 0);
    EXPECT_EQ(bar.SetPos(75), 40);
    EXPECT_EQ(bar.GetPos(), 75);
    // Positions outside the range are pulled to its nearer end: 250 becomes 100 and -5 becomes 0.
    bar.SetPos(250);
    EXPECT_EQ(bar.GetPos(), 100);
    bar.SetPos(-5);
    EXPECT_EQ(bar.GetPos(), 0);
    EXPECT_FALSE(qobject_cast<QProgressBar*>(qx::ui::WidgetOf(bar))->isTextVisible());

    // ShowWindow returns the earlier visibility: 1 because the bar was showing, then 0 because it
    // was hidden.
    EXPECT_EQ(bar.ShowWindow(SW_HIDE), 1);
    EXPECT_FALSE(bar.IsWindowVisible());
    EXPECT_EQ(bar.ShowWindow(SW_SHOW), 0);
    EXPECT_TRUE(bar.IsWindowVisible());
}

TEST_F(PageTest, EnableWindowReportsTheEarlierDisabledState) {
    Show(108);
    Control text = page->GetDlgItem(1004);
    // The result tells whether the control was disabled before, not whether the call worked: 0 for
    // the enabled control, then 1 when it is enabled again.
    EXPECT_EQ(text.EnableWindow(0), 0);
    EXPECT_FALSE(text.IsWindowEnabled());
    EXPECT_EQ(text.EnableWindow(1), 1);
    EXPECT_TRUE(text.IsWindowEnabled());
}

TEST_F(PageTest, SideBitmapShowsTheWholePicture) {
    Show(110);
    BitmapControl bitmap;
    // The bitmap is found by -1 like any other id, which works because each template has just one
    // control with that id.
    ASSERT_TRUE(page->BindControl(-1, bitmap));
    EXPECT_EQ(bitmap.BitmapWidth(), 168);
    EXPECT_EQ(bitmap.BitmapHeight(), 229);
    // The control is exactly as large as the picture, so it is neither cut off nor left with a
    // border.
    EXPECT_EQ(qx::ui::WidgetOf(bitmap)->size(), QSize(168, 229));
}

TEST_F(PageTest, PageTextsUseAnEightPointSansFont) {
    Show(111);
    FontDescription description;
    ASSERT_TRUE(page->GetDlgItem(1001).GetFontDescription(&description));
    EXPECT_DOUBLE_EQ(description.pointSize, 8);
    EXPECT_EQ(description.italic, 0);
    // 400 is the normal weight on the usual font scale, where 700 is bold.
    EXPECT_EQ(description.weight, 400);
    EXPECT_FALSE(description.faceName.empty());
}

TEST_F(PageTest, ItalicVariantKeepsFaceAndSizeAndIsOwnedByTheCaller) {
    Show(111);
    Control title = page->GetDlgItem(1006);
    // Read before the change, since face, size and weight are compared with these values once the
    // italic font is set.
    FontDescription before;
    ASSERT_TRUE(title.GetFontDescription(&before));
    Font italic;
    ASSERT_TRUE(SetItalicFont(title, &italic));
    EXPECT_TRUE(italic.IsValid());
    FontDescription after;
    ASSERT_TRUE(title.GetFontDescription(&after));
    EXPECT_EQ(after.italic, 1);
    EXPECT_EQ(after.faceName, before.faceName);
    EXPECT_DOUBLE_EQ(after.pointSize, before.pointSize);
    EXPECT_EQ(after.weight, before.weight);
    // The other controls keep the plain font.
    FontDescription other;
    ASSERT_TRUE(page->GetDlgItem(1001).GetFontDescription(&other));
    EXPECT_EQ(other.italic, 0);
}

TEST_F(PageTest, ItalicVariantFailsWhenTheFontCannotBeRead) {
    Show(111);
    Control title = page->GetDlgItem(1006);
    // Leaves title as a handle whose control is gone, which is how the font becomes unreadable.
    sheet->DestroyWindow();
    Font italic;
    EXPECT_FALSE(SetItalicFont(title, &italic));
    EXPECT_FALSE(italic.IsValid());
    FontDescription description;
    // A mark to show that a failed read leaves the caller's description untouched.
    description.faceName = "unchanged";
    EXPECT_FALSE(title.GetFontDescription(&description));
    EXPECT_EQ(description.faceName, "unchanged");
}

TEST(FontTest, CreateRefusesADescriptionWithoutFaceOrSize) {
    test::EnsureApplication();
    Font font;
    // Without a face, and then without a size, creation returns 0, and after both the font is
    // still invalid. The full description that follows succeeds on the same object, so a refusal
    // does not spoil it.
    EXPECT_EQ(font.CreateFontIndirect(FontDescription{"", 8}), 0);
    EXPECT_EQ(font.CreateFontIndirect(FontDescription{"MS Sans Serif", 0}), 0);
    EXPECT_FALSE(font.IsValid());
    EXPECT_EQ(font.CreateFontIndirect(FontDescription{"MS Sans Serif", 8, 700, 1}), 1);
    EXPECT_TRUE(qx::ui::QtFontOf(font).italic());
    EXPECT_EQ(qx::ui::QtFontOf(font).weight(), QFont::Bold);
}

TEST_F(PageTest, HandlesTurnInvalidWhenTheSheetCloses) {
    Show(109);
    ProgressBar bar;
    ASSERT_TRUE(page->BindControl(1002, bar));
    // The handle was bound while the sheet was open. Once the sheet is closed it reports itself
    // invalid, and SetPos gives 0 without needing a check by the caller.
    sheet->DestroyWindow();
    EXPECT_FALSE(bar.IsValid());
    EXPECT_EQ(bar.SetPos(10), 0);
    EXPECT_FALSE(page->HasWindow());
    EXPECT_EQ(page->DeviceWindow(), nullptr);
}

}  // namespace
}  // namespace qx::ui
