// Pages made from the wizard's templates on the common-controls sheet: every control where its
// dialog units put it, kinds, texts byte for byte, progress bars, the side bitmap, fonts.
#include <gtest/gtest.h>

// Before the Win32 headers, whose macros of the same names and values then stand for these.
#include "platform/ui/ui_constants.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog_units.h"
#include "platform/ui/resources.h"
#include "tests/platform/ui/win32/win32_ui_support.h"
#include "wizard/resources/wizard_resources.h"

namespace qx::ui {
namespace {

using test::ProcessPosted;
using test::ScriptedPage;

// A page of template id shown alone in a sheet.
class PageTest : public ::testing::Test {
  protected:
    // A test that shows several pages calls TearDown() between them: assigning page here would
    // otherwise destroy the old page while the old sheet still had its address. The ASSERT leaves
    // only this function, not the test that called it.
    void Show(uint32_t templateId) {
        test::EnsureApplication();
        page = std::make_unique<ScriptedPage>(templateId);
        sheet = std::make_unique<WizardSheet>();
        sheet->AddPage(page.get());
        ASSERT_TRUE(sheet->Create());
        ProcessPosted();
    }

    // The sheet goes before the page whose pointer it was given. Resetting an empty pointer does
    // nothing, so a test may call this itself before the framework does.
    void TearDown() override {
        sheet.reset();
        page.reset();
    }

    // The page's dialog base units: pixels for 4 units across and 8 down.
    SIZE BaseUnits() const {
        RECT unit = {0, 0, 4, 8};
        MapDialogRect(HwndOf(*page), &unit);
        return {unit.right, unit.bottom};
    }

    // Dialog units to pixels as the dialog manager places a control: each field on its own.
    RECT Mapped(int x, int y, int width, int height) const {
        const SIZE base = BaseUnits();
        // MulDiv rounds to the nearest pixel, so mapping edges instead of sizes would differ. With
        // a base of 6, x 1 and width 1 each give 2 (from 1.5), so the right edge is 4, while
        // mapping the edge at 2 units would give 3.
        const int left = MulDiv(x, base.cx, 4);
        const int top = MulDiv(y, base.cy, 8);
        return {left, top, left + MulDiv(width, base.cx, 4), top + MulDiv(height, base.cy, 8)};
    }

    // The page is declared first, so that it also outlives the sheet when the fixture itself is
    // destroyed.
    std::unique_ptr<ScriptedPage> page;
    std::unique_ptr<WizardSheet> sheet;
};

// Walks the children in z-order, which for a dialog just created is the order of its template, so
// an index here matches one in the layout's controls.
std::vector<HWND> ChildrenInOrder(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

// Gives position and size as in "10,20 168x229", so one comparison covers all four values and a
// failure can be read.
std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

TEST_F(PageTest, EveryControlSitsWhereItsDialogUnitsPutIt) {
    for (const DialogTemplate& layout : WizardDialogs()) {
        SCOPED_TRACE(layout.id);
        Show(layout.id);
        HWND window = HwndOf(*page);
        const RECT size = Mapped(0, 0, layout.width, layout.height);
        RECT client;
        GetClientRect(window, &client);
        EXPECT_EQ(Describe(client), Describe(size));
        const std::vector<HWND> children = ChildrenInOrder(window);
        // Must stop the test on a mismatch, because the loop uses the children's index in
        // layout.controls.
        ASSERT_EQ(children.size(), layout.controls.size());
        for (size_t i = 0; i < children.size(); ++i) {
            const ControlTemplate& control = layout.controls[i];
            SCOPED_TRACE(control.id);
            // Checks the lookup by ID, apart from the lookup by position used for the rectangle.
            EXPECT_EQ(page->GetDlgItem(control.id).GetDlgCtrlID(), control.id);
            RECT want = Mapped(control.x, control.y, control.width, control.height);
            // A bitmap static takes the size of its bitmap, from where its units place it.
            if (control.kind == ControlKind::kBitmap) {
                want.right = want.left + 168;
                want.bottom = want.top + 229;
            }
            EXPECT_EQ(Describe(test::RectIn(children[i], window)), Describe(want));
        }
        // Closes this sheet before the next Show() replaces its page.
        TearDown();
    }
}

// Across, the dialog font's base unit is 6 px here as on Linux, so the pixels are the Linux
// build's; down, they follow the font's height here (12 px under Wine's MS Sans Serif, 13 on
// Windows and on Linux).
TEST_F(PageTest, PixelsAcrossAreTheLinuxBuildsAndDownFollowTheFontsHeight) {
    Show(IDD_FLASH_RC);
    const SIZE unit = BaseUnits();
    EXPECT_EQ(unit.cx, 6);
    EXPECT_TRUE(unit.cy == 12 || unit.cy == 13) << unit.cy;
    for (const ControlTemplate& control : FindDialog(IDD_FLASH_RC)->controls) {
        if (control.kind == ControlKind::kBitmap) {
            // Left out because its size comes from the picture and not from its dialog units.
            continue;
        }
        const RECT placed = test::RectIn(HwndOf(page->GetDlgItem(control.id)), HwndOf(*page));
        const PixelRect linux =
            DialogRectToPixels(control.x, control.y, control.width, control.height);
        EXPECT_EQ(placed.left, linux.x) << control.id;
        EXPECT_EQ(placed.right - placed.left, linux.width) << control.id;
        // Computed from the measured height: y 10 lands at 15 with a base of 12 and at 16 (from
        // 16.25) with 13.
        EXPECT_EQ(placed.top, MulDiv(control.y, unit.cy, 8)) << control.id;
    }
}

TEST_F(PageTest, ControlsBindByTheirKind) {
    for (const DialogTemplate& layout : WizardDialogs()) {
        Show(layout.id);
        for (const ControlTemplate& control : layout.controls) {
            // Fresh handles for each control, so that a binding made for an earlier one cannot
            // make text look valid below.
            StaticText text;
            ProgressBar bar;
            BitmapControl bitmap;
            const auto kind = control.kind;
            // All three bindings are tried on each control, so the refusals are checked as well as
            // the match.
            EXPECT_EQ(page->BindControl(control.id, text), kind == ControlKind::kStaticText);
            EXPECT_EQ(page->BindControl(control.id, bar), kind == ControlKind::kProgressBar);
            EXPECT_EQ(page->BindControl(control.id, bitmap), kind == ControlKind::kBitmap);
            EXPECT_EQ(text.IsValid(), kind == ControlKind::kStaticText) << control.id;
        }
        TearDown();
    }
}

TEST_F(PageTest, MissingControlGivesAnInvalidHandleThatDoesNothing) {
    Show(IDD_DEVICE_DETECT);
    // Relies on this page's template having no control with this ID. The handle can still be
    // called: its methods return 0 or an empty string.
    Control missing = page->GetDlgItem(IDC_STATUS);
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(missing.ShowWindow(SW_SHOW), 0);
    missing.SetWindowText("ignored");
    EXPECT_EQ(missing.GetWindowText(), "");
    StaticText text;
    EXPECT_FALSE(page->BindControl(IDC_STATUS, text));
}

TEST_F(PageTest, StaticTextIsALeftAlignedGroupStartKeepingEveryByte) {
    Show(IDD_DEVICE_DETECT);
    StaticText text;
    ASSERT_TRUE(page->BindControl(IDC_TEXT, text));
    const LONG_PTR style = GetWindowLongPtrA(HwndOf(text), GWL_STYLE);
    // The kind of a static is a number in the low bits and not a flag, and SS_LEFT is 0, so the
    // masked value has to be compared.
    EXPECT_EQ(style & SS_TYPEMASK, SS_LEFT);
    EXPECT_NE(style & WS_GROUP, 0);
    const std::string lines = LoadString(103) + "\n" + LoadString(116);
    text.SetWindowText(lines);
    EXPECT_EQ(text.GetWindowText(), lines);
    // Read from the window as well, which would show a change to the line feeds that the control's
    // own getter had undone.
    EXPECT_EQ(test::WindowText(HwndOf(text)), lines);
}

// The lines of a text as the control draws them: one per line feed, none run together.
TEST_F(PageTest, LineFeedsBreakTheLinesOfAText) {
    Show(IDD_DEVICE_DETECT);
    StaticText text;
    ASSERT_TRUE(page->BindControl(IDC_TEXT, text));
    HWND hwnd = HwndOf(text);
    HDC dc = GetDC(hwnd);
    // A fresh device context has the system's default font, so the control's own must be selected
    // for the heights to be the ones it draws with.
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0)));
    // DT_CALCRECT measures without drawing and returns the height, wrapping at the width of the
    // rectangle. It also changes that rectangle, so each call fetches the client area anew.
    auto height = [&](const std::string& t) {
        RECT r;
        GetClientRect(hwnd, &r);
        return DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &r,
                         DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
    };
    const int one = height("one line");
    EXPECT_EQ(height("one\ntwo"), 2 * one);
    EXPECT_EQ(height("one\n\n\nfour"), 4 * one);
    // Text 103: five line feeds, and a line long enough to wrap.
    EXPECT_GE(height(LoadString(103)), 6 * one);
    ReleaseDC(hwnd, dc);
}

// SetPos() returns the position before the call, hence 0 and then 40. Positions outside the range
// stop at its ends: 250 becomes 100 and -5 becomes 0. ShowWindow() returns whether the bar was
// visible before, so hiding gives 1 and showing it again gives 0.
TEST_F(PageTest, ProgressBarKeepsRangeClampsPositionAndShowsOrHides) {
    Show(IDD_FLASH_STB);
    ProgressBar bar;
    ASSERT_TRUE(page->BindControl(IDC_PROGRESS, bar));
    EXPECT_EQ(bar.SetRange32(0, 100), 1);
    EXPECT_EQ(bar.GetRangeLow(), 0);
    EXPECT_EQ(bar.GetRangeHigh(), 100);
    EXPECT_EQ(bar.SetPos(40), 0);
    EXPECT_EQ(bar.SetPos(75), 40);
    EXPECT_EQ(bar.GetPos(), 75);
    bar.SetPos(250);
    EXPECT_EQ(bar.GetPos(), 100);
    bar.SetPos(-5);
    EXPECT_EQ(bar.GetPos(), 0);
    EXPECT_EQ(bar.ShowWindow(SW_HIDE), 1);
    EXPECT_FALSE(bar.IsWindowVisible());
    EXPECT_EQ(bar.ShowWindow(SW_SHOW), 0);
    EXPECT_TRUE(bar.IsWindowVisible());
}

TEST_F(PageTest, OnlyTheRemoteControlPagesBarHasAStaticEdge) {
    for (uint32_t id : {IDD_FLASH_RC, IDD_FLASH_STB}) {
        Show(id);
        const LONG_PTR extended =
            GetWindowLongPtrA(HwndOf(page->GetDlgItem(IDC_PROGRESS)), GWL_EXSTYLE);
        // Comparing with the page's ID checks both sides: the edge is present on one page and
        // absent on the other.
        EXPECT_EQ((extended & WS_EX_STATICEDGE) != 0, id == IDD_FLASH_RC) << id;
        TearDown();
    }
}

TEST_F(PageTest, EnableWindowReportsTheEarlierDisabledState) {
    Show(IDD_FLASH_STB);
    Control text = page->GetDlgItem(IDC_STATUS);
    // The result tells whether the window was disabled before: 0 when disabling an enabled
    // control, 1 when enabling it again.
    EXPECT_EQ(text.EnableWindow(0), 0);
    EXPECT_FALSE(text.IsWindowEnabled());
    EXPECT_EQ(text.EnableWindow(1), 1);
    EXPECT_TRUE(text.IsWindowEnabled());
}

TEST_F(PageTest, SideBitmapShowsTheWholePicture) {
    Show(IDD_FLASH_COMPLETE);
    BitmapControl bitmap;
    ASSERT_TRUE(page->BindControl(IDC_STATIC, bitmap));
    EXPECT_EQ(bitmap.BitmapWidth(), 168);
    EXPECT_EQ(bitmap.BitmapHeight(), 229);
}

// The handle still belongs to the control and must not be deleted here. A control with no font set
// answers null, and the result then stays all zeros.
LOGFONTA FontOf(HWND hwnd) {
    LOGFONTA font = {};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font;
}

TEST_F(PageTest, PageTextsUseTheTemplatesEightPointFont) {
    Show(IDD_WELCOME);
    const LOGFONTA font = FontOf(HwndOf(page->GetDlgItem(IDC_TEXT)));
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
    // A negative height means the height of the characters without internal leading. At 96 pixels
    // per inch, 8 points are 10.67 pixels, rounded to 11.
    EXPECT_EQ(font.lfHeight, -MulDiv(8, 96, 72));
    EXPECT_EQ(font.lfItalic, 0);
    FontDescription description;
    ASSERT_TRUE(page->GetDlgItem(IDC_TEXT).GetFontDescription(&description));
    EXPECT_EQ(description.faceName, "MS Sans Serif");
    // The whole-pixel height does not convert back exactly: 11 pixels are 8.25 points, so half a
    // point is allowed.
    EXPECT_NEAR(description.pointSize, 8, 0.5);
    EXPECT_EQ(description.weight, 400);
    EXPECT_EQ(description.italic, 0);
}

TEST_F(PageTest, ItalicVariantKeepsTheFontAndOutlivesItsMaker) {
    Show(IDD_WELCOME);
    HWND title = HwndOf(page->GetDlgItem(IDC_TITLE));
    const LOGFONTA before = FontOf(title);
    {
        // The inner scope destroys this object while the control is still showing its font.
        Font italic;
        Control control = page->GetDlgItem(IDC_TITLE);
        ASSERT_TRUE(SetItalicFont(control, &italic));
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(title, WM_GETFONT, 0, 0)), HfontOf(italic));
    }
    // The page's font object is gone; the control still shows, and can describe, the font.
    const LOGFONTA after = FontOf(title);
    EXPECT_EQ(after.lfItalic, 1);
    EXPECT_STREQ(after.lfFaceName, before.lfFaceName);
    EXPECT_EQ(after.lfHeight, before.lfHeight);
    EXPECT_EQ(after.lfCharSet, before.lfCharSet);
    // Only the title was changed; the page's other text keeps the upright font.
    EXPECT_EQ(FontOf(HwndOf(page->GetDlgItem(IDC_TEXT))).lfItalic, 0);
}

TEST_F(PageTest, ItalicVariantFailsWhenTheFontCannotBeRead) {
    Show(IDD_WELCOME);
    // Fetched while the window exists, so that the calls below meet a control whose window has
    // since gone.
    Control title = page->GetDlgItem(IDC_TITLE);
    sheet->DestroyWindow();
    Font italic;
    EXPECT_FALSE(SetItalicFont(title, &italic));
    EXPECT_FALSE(italic.IsValid());
    FontDescription description;
    // A marker to show that a failed read leaves the caller's description untouched.
    description.faceName = "unchanged";
    EXPECT_FALSE(title.GetFontDescription(&description));
    EXPECT_EQ(description.faceName, "unchanged");
}

TEST(FontTest, CreateRefusesADescriptionWithoutFaceOrSize) {
    test::EnsureApplication();
    Font font;
    // An empty face or a size of 0 is refused with 0, and the font object stays invalid but can
    // still be created properly afterwards.
    EXPECT_EQ(font.CreateFontIndirect(FontDescription{"", 8}), 0);
    EXPECT_EQ(font.CreateFontIndirect(FontDescription{"MS Sans Serif", 0}), 0);
    EXPECT_FALSE(font.IsValid());
    EXPECT_EQ(font.CreateFontIndirect(FontDescription{"MS Sans Serif", 8, 700, 1}), 1);
    LOGFONTA made = {};
    // GetObjectA returns the number of bytes it stored, so the fields are compared only once the
    // whole structure is known to be filled.
    ASSERT_EQ(GetObjectA(HfontOf(font), sizeof made, &made), static_cast<int>(sizeof made));
    EXPECT_EQ(made.lfItalic, 1);
    EXPECT_EQ(made.lfWeight, 700);
    EXPECT_EQ(made.lfHeight, -MulDiv(8, 96, 72));
}

// The bar was bound while the window lived. Closing the sheet must reach that existing handle,
// whose calls then return 0, and the page, which no longer has a window to offer.
TEST_F(PageTest, HandlesTurnInvalidWhenTheSheetCloses) {
    Show(IDD_FLASH_RC);
    ProgressBar bar;
    ASSERT_TRUE(page->BindControl(IDC_PROGRESS, bar));
    sheet->DestroyWindow();
    EXPECT_FALSE(bar.IsValid());
    EXPECT_EQ(bar.SetPos(10), 0);
    EXPECT_FALSE(page->HasWindow());
    EXPECT_EQ(page->DeviceWindow(), nullptr);
}

}  // namespace
}  // namespace qx::ui
