// Start-up: the package check with box 121, the exit code, and a wizard cancelled at once.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <string>

#include "package/firmware_catalogue.h"
#include "platform/ui/handler_scope.h"
#include "platform/ui/qt/qt_widgets.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/wizard_sheet.h"
#include "tests/package/package_fixture.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/flash_app.h"

namespace wizard_test {
namespace {

using qx_test::Bytes;
using qx_test::Concat;
using qx_test::EndMarker;
using qx_test::Frame;
using qx_test::Group;
using qx_test::Record;

constexpr uint32_t kPkg0 = 0x30474B50;  // "PKG0" read as a little-endian word

Bytes Image(uint32_t type) {
    return Record(type, 0x01000000, "image", "", Bytes(16, 0xA5));
}

Bytes Package(std::initializer_list<Bytes> topLevel) {
    Bytes list;
    for (const Bytes& item : topLevel) {
        list = Concat({list, item});
    }
    return Frame(kPkg0, Concat({list, EndMarker()}));
}

struct RefusedPackage {
    const char* name;
    Bytes file;  // empty: no such file
};

class StartUpTest : public WizardTest {
  protected:
    // Runs the start-up sequence on the package at path; the wizard, if shown, is cancelled.
    int RunApp(const std::string& path) {
        ResetFirmware();
        CFlashApp app;
        app.SetCommandLine("\"quenstral-upgrade\" " + path);
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [this] { CancelRunningWizard(); });
        cancel.start(10);
        app.InitInstance();
        return app.ExitCode();
    }

    void CancelRunningWizard() {
        qx::ui::WizardSheet* sheet = qx::ui::WizardSheet::Running();
        if (sheet == nullptr || qx::ui::InHandler()) {
            return;
        }
        ++wizardsShown_;
        qobject_cast<QPushButton*>(qx::ui::WidgetOf(sheet->GetDlgItem(qx::ui::IDCANCEL)))->click();
    }

    int wizardsShown_ = 0;
};

TEST_F(StartUpTest, RefusesAPackageWithoutBothGroups) {
    const RefusedPackage cases[] = {
        {"ReceiverGroupOnly", Package({Group("QX Receiver", 0x01160400, Image(1))})},
        {"RemoteGroupOnly", Package({Group("QX Remote control", 0x01140500, Image(4))})},
        {"ReceiverGroupStartingWithType2",
         Package({Group("QX Receiver", 0x01160400, Image(2)),
                  Group("QX Remote control", 0x01140500, Image(4))})},
        {"NotAPackage", Bytes(64, 0x7F)},
        {"MissingFile", {}},
    };
    ASSERT_TRUE(StartEmulator());
    qx_test::TempDir dir;
    for (const RefusedPackage& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            c.file.empty() ? (dir.Path() / "absent.pkg").string() : dir.Write(c.name, c.file);
        boxes_.clear();
        wizardsShown_ = 0;
        EXPECT_EQ(RunApp(path), 1);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, "Flash Program Error! Firmware not found!");
        EXPECT_EQ(boxes_[0].caption, "Quenstral Firmware Upgrade");
        EXPECT_EQ(boxes_[0].type, 0x10u);
        EXPECT_EQ(wizardsShown_, 0);
    }
    EXPECT_TRUE(emulator_->Trace().empty());
}

TEST_F(StartUpTest, AcceptsAPackageWithBothGroupsInEitherOrder) {
    qx_test::TempDir dir;
    const std::string path =
        dir.Write("swapped.pkg", Package({Group("QX Receiver", 0x01160400, Image(1)),
                                          Group("QX Remote control", 0x01140500, Image(5))}));
    EXPECT_EQ(RunApp(path), 0);
    EXPECT_EQ(wizardsShown_, 1);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(StartUpTest, CancelOnTheWelcomePageTouchesNoDevice) {
    ASSERT_TRUE(StartEmulator());
    EXPECT_EQ(RunApp(QX_SHIPPED_PACKAGE), 0);
    EXPECT_EQ(wizardsShown_, 1);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(emulator_->Trace().empty());
    EXPECT_EQ(emulator_->Counters().opens, 0u);
}

}  // namespace
}  // namespace wizard_test
