// Start-up: the package check with box 121, the exit code, and a wizard cancelled at once;
// signed packages: one whose signature fails is refused like one without a group, an
// unsigned one runs the wizard unless flash.conf requires a signature.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <string>

#include "package/firmware_catalogue.h"
#include "platform/os/config_files.h"
#include "platform/ui/handler_scope.h"
#include "platform/ui/qt/qt_widgets.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/wizard_sheet.h"
#include "tests/package/package_fixture.h"
#include "tests/package/signed_packages.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/flash_app.h"
#include "wizard/resources/wizard_resources.h"

namespace qx::test::wizard {
namespace {

using qx::test::Bytes;
using qx::test::Concat;
using qx::test::EndMarker;
using qx::test::Frame;
using qx::test::Group;
using qx::test::Outcome;
using qx::test::Record;
using qx::test::SignedCase;

constexpr uint32_t kPkg0 = 0x30474B50;  // "PKG0" read as a little-endian word

// Only the record type varies between callers; the 16 filler bytes and the version stay fixed, so
// a package built from this is accepted or refused for its groups and types, not for its content.
Bytes Image(uint32_t type) {
    return Record(type, 0x01000000, "image", "", Bytes(16, 0xA5));
}

// Groups are joined in the order given, then closed by one end marker and wrapped in a frame. The
// order is part of what the tests vary, so it must not be sorted here.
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
        // One test may call this for several packages in a row, so each run begins from a reset
        // instead of the previous package's result.
        ResetFirmware();
        CFlashApp app;
        app.SetCommandLine("\"quenstral-upgrade\" " + path);
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [this] { CancelRunningWizard(); });
        // The timer has to be started before InitInstance, because the wizard runs inside that
        // call and nothing after it could press Cancel. It repeats every 10 ms, so a tick that
        // comes too early is made up for by a later one.
        cancel.start(10);
        app.InitInstance();
        return app.ExitCode();
    }

    void CancelRunningWizard() {
        qx::ui::WizardSheet* sheet = qx::ui::WizardSheet::Running();
        // A tick can arrive before the sheet exists or while one of its handlers is still on the
        // stack; clicking then is put off to the next tick.
        if (sheet == nullptr || qx::ui::InHandler()) {
            return;
        }
        // This counts clicks on Cancel, so a value of 1 also shows that the first click was enough
        // to end the wizard.
        ++wizardsShown_;
        qobject_cast<QPushButton*>(qx::ui::WidgetOf(sheet->GetDlgItem(qx::ui::IDCANCEL)))->click();
    }

    int wizardsShown_ = 0;
};

TEST_F(StartUpTest, RefusesAPackageWithoutBothGroups) {
    // The third case has both groups, and its receiver group differs from the accepted one below
    // by its first record being type 2 instead of 1, so that type alone must cause the refusal.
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
    qx::test::TempDir dir;
    for (const RefusedPackage& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            c.file.empty() ? (dir.Path() / "absent.pkg").string() : dir.Write(c.name, c.file);
        boxes_.clear();
        wizardsShown_ = 0;
        EXPECT_EQ(RunApp(path), 1);
        // Fatal on purpose: boxes_[0] is read next and must exist.
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, qx::ui::LoadString(IDS_FIRMWARE_NOT_FOUND));
        EXPECT_EQ(boxes_[0].caption, "Quenstral Firmware Upgrade");
        EXPECT_EQ(boxes_[0].type, 0x10u);
        EXPECT_EQ(wizardsShown_, 0);
    }
    // Checked once after the loop, so it covers all the refused packages together.
    EXPECT_TRUE(emulator_->Trace().empty());
}

TEST_F(StartUpTest, AcceptsAPackageWithBothGroupsInEitherOrder) {
    qx::test::TempDir dir;
    const std::string path =
        dir.Write("swapped.pkg", Package({Group("QX Receiver", 0x01160400, Image(1)),
                                          Group("QX Remote control", 0x01140500, Image(5))}));
    EXPECT_EQ(RunApp(path), 0);
    EXPECT_EQ(wizardsShown_, 1);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(StartUpTest, CancelOnTheWelcomePageTouchesNoDevice) {
    ASSERT_TRUE(StartEmulator());
    // Cancelling is a normal end: the exit code is 0, unlike the 1 of a refused package.
    EXPECT_EQ(RunApp(QX_SHIPPED_PACKAGE), 0);
    EXPECT_EQ(wizardsShown_, 1);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(emulator_->Trace().empty());
    EXPECT_EQ(emulator_->Counters().opens, 0u);
}

// With the configuration folders in a temporary folder whose user keys.d trusts a test key.
class SignedStartUpTest : public StartUpTest {
  protected:
    void SetUp() override {
        StartUpTest::SetUp();
        qx::os::config::SetConfigDirectories((dir_.Path() / "etc").string(),
                                             (dir_.Path() / "user").string());
        dir_.Write("user/keys.d/test.pub", qx::test::Text(trusted_.PublicText()));
    }
    void TearDown() override {
        // The folders set in SetUp lie inside dir_, which goes away with the fixture, so the
        // setting must not outlive the test.
        qx::os::config::SetConfigDirectories("", "");
        StartUpTest::TearDown();
    }

    // Runs start-up on file; a wizard shown is cancelled at once. The exit code.
    int RunOn(const qx::test::Bytes& file) {
        boxes_.clear();
        wizardsShown_ = 0;
        return RunApp(dir_.Write("case.pkg", file));
    }
    // Returns void because ASSERT_EQ needs that. A failed assertion leaves this helper only, and
    // the calling test carries on.
    void ExpectRefused(int exitCode) {
        EXPECT_EQ(exitCode, 1);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, qx::ui::LoadString(IDS_FIRMWARE_NOT_FOUND));
        EXPECT_EQ(boxes_[0].type, 0x10u);
        EXPECT_EQ(wizardsShown_, 0);
        // Nothing is left that a page could flash.
        EXPECT_EQ(g_firmwareCatalogue.receiverGroup, nullptr);
        EXPECT_EQ(g_firmwareCatalogue.remoteGroup, nullptr);
    }

    qx::test::TempDir dir_;
    // Made while the fixture is constructed, so the key already exists when SetUp writes its
    // public half.
    qx::test::TestKey trusted_ = qx::test::TestKey::Make();
};

TEST_F(SignedStartUpTest, EveryCaseOfTheTableRunsTheWizardOrIsRefusedWithString121) {
    ASSERT_TRUE(StartEmulator());
    // This second key is never written to keys.d, so it stands for a signer the configuration does
    // not know.
    qx::test::TestKey other = qx::test::TestKey::Make();
    for (const SignedCase& c : qx::test::SignedCases(trusted_, other)) {
        SCOPED_TRACE(c.name);
        int exitCode = RunOn(c.file);
        if (OutcomeOf(c) == Outcome::kRefused) {
            ExpectRefused(exitCode);
        } else {
            EXPECT_EQ(exitCode, 0);
            EXPECT_TRUE(boxes_.empty());
            EXPECT_EQ(wizardsShown_, 1);
        }
    }
    // Cancelled on the welcome page or refused: the receiver was never opened.
    EXPECT_TRUE(emulator_->Trace().empty());
}

TEST_F(SignedStartUpTest, FlashConfRequiringASignatureRefusesAnUnsignedPackageOnly) {
    dir_.Write("etc/flash.conf", qx::test::Text("require-signature = yes\n"));
    qx::test::Bytes payload = qx::test::SmallPayload();
    ExpectRefused(RunOn(qx::test::Frame(PACKAGE_MAGIC_PLAIN, payload)));
    // Same configuration as the refusal above, now with a signed payload. RunOn clears the boxes
    // and the count first, so the 1 below belongs to this run alone.
    EXPECT_EQ(RunOn(qx::test::Frame(PACKAGE_MAGIC_PLAIN, qx::test::SignedSmallPayload(trusted_))),
              0);
    EXPECT_EQ(wizardsShown_, 1);
}

TEST_F(SignedStartUpTest, TheShippedPackageVerifiesWithTheBuiltInKeyAlone) {
    // Without this line an unsigned package would also run the wizard, and success would prove
    // nothing about the signature.
    dir_.Write("etc/flash.conf", qx::test::Text("require-signature = yes\n"));
    // Removes the test key that SetUp installed, so it cannot be what makes the package pass.
    std::filesystem::remove_all(dir_.Path() / "user");
    EXPECT_EQ(RunOn(qx::test::ReadFile(QX_SHIPPED_PACKAGE)), 0);
    EXPECT_EQ(wizardsShown_, 1);
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace qx::test::wizard
