// What each page shows when it becomes current: its texts byte for byte, italic fonts,
// captions, control geometry in pixels, the side picture, and the frame's buttons.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <string>
#include <vector>

#include "platform/ui/qt/qt_widgets.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_constants.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/resources/wizard_resources.h"

namespace qx::test::wizard {
namespace {

using qx::ui::IDC_STATIC;

struct ShownText {
    int page;
    int32_t id;
    std::string text;
};

// With no receiver plugged in, as the pages show them at activation.
std::vector<ShownText> ShownTexts() {
    using qx::ui::LoadString;
    // The last part of a version is padded to two digits, as in 1.22.04. A single line break
    // separates the two versions, and a blank line comes before the closing hint.
    const std::string welcome = LoadString(IDS_RECEIVER_VERSION_LABEL) + "1.22.04\n" +
                                LoadString(IDS_REMOTE_VERSION_LABEL) + "1.20.05\n\n" +
                                LoadString(IDS_CLICK_NEXT);
    return {
        {.page = kWelcome, .id = IDC_TITLE, .text = LoadString(IDS_WELCOME)},
        {.page = kWelcome, .id = IDC_TEXT, .text = welcome},
        {.page = kDetect, .id = IDC_TEXT, .text = LoadString(IDS_RECEIVER_NOT_DETECTED)},
        {.page = kFlashRc, .id = IDC_HEADING, .text = LoadString(IDS_RC_WILL_BE_UPGRADED)},
        {.page = kFlashRc, .id = IDC_TEXT, .text = LoadString(IDS_PRESS_MENU_BUTTON)},
        {.page = kFlashRc, .id = IDC_CONTINUE, .text = LoadString(IDS_CLICK_NEXT)},
        {.page = kFlashRc, .id = IDC_STATUS, .text = ""},
        {.page = kFlashStb, .id = IDC_TEXT, .text = LoadString(IDS_RECEIVER_WILL_BE_UPGRADED)},
        {.page = kFlashStb, .id = IDC_STATUS, .text = ""},
        {.page = kComplete, .id = IDC_TEXT, .text = LoadString(IDS_UPGRADE_COMPLETE)},
    };
}

class PageLayoutTest : public WizardTest {};

// Each page is read right after it becomes current, because the table holds the texts of that
// moment; a later arrival or flash run would change some of them.
TEST_F(PageLayoutTest, EveryPageShowsItsTextsByteForByte) {
    OpenSheet();
    for (int page = kWelcome; page <= kComplete; ++page) {
        if (page != kWelcome) {
            ASSERT_TRUE(sheet_->SetActivePage(page));
        }
        // Control ids such as IDC_TEXT recur on several pages, so a row is matched by its page
        // first and then looked up on that page.
        for (const ShownText& shown : ShownTexts()) {
            if (shown.page == page) {
                EXPECT_EQ(TextOf(page, shown.id), shown.text)
                    << "page " << page << ", control " << shown.id;
            }
        }
    }
}

// The table above takes its labels from LoadString, so it would follow a label that lost its
// blanks without failing. Here the spacing is spelled out instead: a colon, eleven blanks, then
// the receiver's version.
TEST_F(PageLayoutTest, WelcomeTextKeepsTheLabelsBlanksBeforeEachVersion) {
    OpenSheet();
    const std::string text = TextOf(kWelcome, IDC_TEXT);
    EXPECT_NE(text.find(":" + std::string(11, ' ') + "1.22.04\n"), std::string::npos);
    EXPECT_NE(text.find("version : 1.20.05\n"), std::string::npos);
    // Line breaks must be bare \n; a carriage return from the string table would end up in the
    // control's text.
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

struct ItalicCase {
    int page;
    int32_t id;
    bool italic;
};

TEST_F(PageLayoutTest, OnlyTheWelcomeTitleAndTheMenuButtonHintAreItalic) {
    const ItalicCase cases[] = {
        {kWelcome, IDC_TITLE, true},     {kWelcome, IDC_TEXT, false},
        {kFlashRc, IDC_TEXT, true},      {kFlashRc, IDC_HEADING, false},
        {kFlashRc, IDC_CONTINUE, false}, {kFlashRc, IDC_STATUS, false},
        {kFlashStb, IDC_TEXT, false},    {kComplete, IDC_TEXT, false},
    };
    OpenSheet();
    // Goes straight from the welcome page to this one. The welcome rows are still checked
    // afterwards, since that page's controls keep their fonts when it is no longer current.
    ASSERT_TRUE(sheet_->SetActivePage(kFlashRc));
    for (const ItalicCase& c : cases) {
        // The pages not yet visited are made current when their rows come up, so the font is read
        // after the page has had its chance to change it.
        if (c.page == kFlashStb || c.page == kComplete) {
            ASSERT_TRUE(sheet_->SetActivePage(c.page));
        }
        QWidget* control = qx::ui::WidgetOf(sheet_->GetPage(c.page)->GetDlgItem(c.id));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->font().italic(), c.italic) << "page " << c.page << ", control " << c.id;
    }
}

struct Placement {
    int page;
    int32_t id;
    // Pixels relative to the parent widget, as QWidget::geometry reports them. For example, an x
    // of 180 is 120 units times 1.5, and a height of 229 is 141 units times 1.625, which gives
    // 229.125 before rounding.
    int x, y, width, height;
};

// The templates' dialog units at 1.5 px across and 1.625 px down, rounded.
const Placement kPlacements[] = {
    {kWelcome, IDC_TITLE, 180, 7, 264, 24},      {kWelcome, IDC_TEXT, 180, 37, 263, 117},
    {kWelcome, IDC_STATIC, 0, 7, 168, 229},      {kDetect, IDC_TEXT, 180, 7, 264, 130},
    {kDetect, IDC_STATIC, 0, 7, 168, 229},       {kFlashRc, IDC_TEXT, 180, 36, 261, 33},
    {kFlashRc, IDC_PROGRESS, 182, 137, 246, 13}, {kFlashRc, IDC_STATUS, 180, 159, 261, 42},
    {kFlashRc, IDC_CONTINUE, 180, 70, 261, 21},  {kFlashRc, IDC_HEADING, 180, 7, 261, 21},
    {kFlashRc, IDC_STATIC, 0, 7, 168, 229},      {kFlashStb, IDC_STATIC, 0, 7, 168, 229},
    {kFlashStb, IDC_TEXT, 180, 7, 260, 78},      {kFlashStb, IDC_PROGRESS, 182, 101, 252, 13},
    {kFlashStb, IDC_STATUS, 180, 125, 260, 36},  {kComplete, IDC_TEXT, 180, 7, 261, 120},
    {kComplete, IDC_STATIC, 0, 7, 168, 229},
};

TEST_F(PageLayoutTest, ControlsSitWhereTheLayoutsPutThemInPixels) {
    OpenSheet();
    // Every page is visited before anything is measured, so the rows of kPlacements may stand in
    // any order.
    for (int page = kDetect; page <= kComplete; ++page) {
        ASSERT_TRUE(sheet_->SetActivePage(page));
    }
    for (const Placement& p : kPlacements) {
        QWidget* control = qx::ui::WidgetOf(sheet_->GetPage(p.page)->GetDlgItem(p.id));
        ASSERT_NE(control, nullptr) << "page " << p.page << ", control " << p.id;
        EXPECT_EQ(control->geometry(), QRect(p.x, p.y, p.width, p.height))
            << "page " << p.page << ", control " << p.id;
    }
    for (int page = kWelcome; page <= kComplete; ++page) {
        // The size agrees with 300 by 148 units: 300 times 1.5 is 450, and 148 times 1.625 is
        // 240.5, rounded up to 241. A page of another size could cut off controls whose own
        // geometry is right.
        EXPECT_EQ(qx::ui::WidgetOf(*sheet_->GetPage(page))->size(), QSize(450, 241))
            << "page " << page;
    }
}

// Unlike ShownText, a row here need not be what the page shows at activation, so one control can
// have several rows.
struct ControlText {
    int page;
    int32_t id;
    std::string text;
};

// Every text a page can put into a control: the string table's, and the detect page's texts
// after an arrival, joined as the page joins them.
std::vector<ControlText> EveryTableText() {
    using qx::ui::LoadString;
    // The welcome text is left out because it contains version numbers; the test that uses this
    // list adds it from the live page. A new text for one of these controls needs a row here, or
    // its fit goes unchecked.
    return {
        {kWelcome, IDC_TITLE, LoadString(IDS_WELCOME)},
        {kDetect, IDC_TEXT, LoadString(IDS_RECEIVER_NOT_DETECTED)},
        {kDetect, IDC_TEXT, LoadString(IDS_FIRMWARE_CURRENT)},
        {kDetect, IDC_TEXT, LoadString(IDS_RC_NOT_DETECTED)},
        {kDetect, IDC_TEXT, LoadString(IDS_RECEIVER_DETECTED) + "\n" + LoadString(IDS_CLICK_NEXT)},
        {kDetect, IDC_TEXT,
         LoadString(IDS_RECEIVER_DETECTED) + "\n\n" + LoadString(IDS_FIRMWARE_CURRENT) + "\n\n" +
             LoadString(IDS_CLICK_NEXT)},
        {kFlashRc, IDC_HEADING, LoadString(IDS_RC_WILL_BE_UPGRADED)},
        {kFlashRc, IDC_TEXT, LoadString(IDS_PRESS_MENU_BUTTON)},
        {kFlashRc, IDC_CONTINUE, LoadString(IDS_CLICK_NEXT)},
        {kFlashRc, IDC_STATUS, LoadString(IDS_FIRMWARE_UPGRADING)},
        {kFlashRc, IDC_STATUS, LoadString(IDS_RC_UPGRADING)},
        {kFlashRc, IDC_STATUS, LoadString(IDS_RC_UPGRADE_FAILED)},
        {kFlashStb, IDC_TEXT, LoadString(IDS_RECEIVER_WILL_BE_UPGRADED)},
        {kFlashStb, IDC_STATUS, LoadString(IDS_FIRMWARE_UPGRADING)},
        {kFlashStb, IDC_STATUS, LoadString(IDS_RECEIVER_UPGRADE_FAILED)},
        {kComplete, IDC_TEXT, LoadString(IDS_UPGRADE_COMPLETE)},
    };
}

// Wrapped at the control's width in the control's own font (the wizard's 8-point dialog font,
// italic where the page made it so), every text a control shows fits its height: no line is
// cut off at the bottom.
TEST_F(PageLayoutTest, EveryTextFitsItsControlWhenWrapped) {
    OpenSheet();
    std::vector<ControlText> texts = EveryTableText();
    texts.push_back({kWelcome, IDC_TEXT, TextOf(kWelcome, IDC_TEXT)});
    // Pages are activated before measuring because the width of a text depends on the final font,
    // and italics are set by the page.
    for (int page = kDetect; page <= kComplete; ++page) {
        ASSERT_TRUE(sheet_->SetActivePage(page));
    }
    for (const ControlText& shown : texts) {
        QWidget* control = qx::ui::WidgetOf(sheet_->GetPage(shown.page)->GetDlgItem(shown.id));
        ASSERT_NE(control, nullptr);
        // The width is the control's own and the height is practically unlimited, so the result is
        // the height the wrapped text needs, not the height it is given.
        const QRect wrapped = QFontMetrics(control->font())
                                  .boundingRect(QRect(0, 0, control->width(), 100000),
                                                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                                QString::fromStdString(shown.text));
        // An exact fit passes. The hint on the remote page, for instance, has 33 pixels, so a
        // translation or font that needs 34 fails here.
        EXPECT_LE(wrapped.height(), control->height())
            << "page " << shown.page << ", control " << shown.id << ": \"" << shown.text << "\"";
    }
}

TEST_F(PageLayoutTest, SidePictureFillsItsControlOnEveryPage) {
    OpenSheet();
    for (int page = kWelcome; page <= kComplete; ++page) {
        // OpenSheet already leaves the welcome page current, so the short circuit skips activating
        // it a second time.
        ASSERT_TRUE(page == kWelcome || sheet_->SetActivePage(page));
        // The cast gives null for anything but a QLabel, so the assertion below checks the kind of
        // control as well as its presence.
        auto* picture =
            qobject_cast<QLabel*>(qx::ui::WidgetOf(sheet_->GetPage(page)->GetDlgItem(IDC_STATIC)));
        ASSERT_NE(picture, nullptr);
        // The same 168 by 229 that kPlacements demands of the control, so the picture neither
        // leaves a gap nor is cropped.
        EXPECT_EQ(picture->pixmap().size(), QSize(168, 229)) << "page " << page;
    }
}

TEST_F(PageLayoutTest, TitleIsTheCurrentPagesCaption) {
    // Indexed by page number, so the entries must stay in page order, starting with the welcome
    // page. The blank at the end of the two flash pages' captions is part of the comparison.
    const char* captions[] = {
        "Norvane Quenstral Firmware Upgrade Utility", "Norvane Quenstral Firmware Upgrade Utility",
        "Norvane Quenstral Firmware Upgrade ", "Norvane Quenstral Firmware Upgrade ",
        "Norvane Quenstral Firmware Upgrade"};
    OpenSheet();
    for (int page = kWelcome; page <= kComplete; ++page) {
        ASSERT_TRUE(page == kWelcome || sheet_->SetActivePage(page));
        EXPECT_EQ(qx::ui::WidgetOf(*sheet_)->windowTitle().toStdString(), captions[page]);
    }
}

TEST_F(PageLayoutTest, FrameOffersNoHelpAndNoBack) {
    OpenSheet();
    for (int page = kWelcome; page <= kComplete; ++page) {
        ASSERT_TRUE(page == kWelcome || sheet_->SetActivePage(page));
        // Lets posted events run first, so the buttons are judged after the page change has
        // settled.
        ProcessPosted();
        // Help is searched for by its label among all push buttons of the frame. A hidden one is
        // allowed; what counts is that the user sees none.
        for (QPushButton* button : qx::ui::WidgetOf(*sheet_)->findChildren<QPushButton*>()) {
            EXPECT_FALSE(button->isVisible() && button->text().contains("Help"));
        }
        EXPECT_FALSE(Button(qx::ui::ID_WIZBACK).IsWindowVisible()) << "page " << page;
    }
}

// Each bar is checked while its own page is current, so a hidden page cannot be the reason that
// the bar is invisible. Next is never pressed, hence no run has started.
TEST_F(PageLayoutTest, ProgressBarsStayHiddenUntilFlashingStarts) {
    OpenSheetAt(kFlashRc);
    EXPECT_FALSE(sheet_->GetPage(kFlashRc)->GetDlgItem(IDC_PROGRESS).IsWindowVisible());
    ASSERT_TRUE(sheet_->SetActivePage(kFlashStb));
    EXPECT_FALSE(sheet_->GetPage(kFlashStb)->GetDlgItem(IDC_PROGRESS).IsWindowVisible());
}

}  // namespace
}  // namespace qx::test::wizard
