// The wizard's test bench.
#include "tests/wizard/wizard_fixture.h"

#include "flash/flash_job.h"
#include "package/firmware_catalogue.h"
#include "platform/os/thread.h"
#include "platform/os/time.h"
#include "platform/ui/ui_constants.h"
#include "wizard/flash_app.h"
#include "wizard/resources/wizard_resources.h"
#include "wizard/wizard_globals.h"

namespace qx::test::wizard {

// Builds the wizard's surroundings for each test and takes them down again. SetUp brings up the
// user interface, hooks the message boxes and loads the package; a test then starts the emulator
// if it needs one, opens the sheet and presses its buttons. After an action the posted work is
// run, so a test sees the settled state. Firmware, versions and flash jobs are global to the
// program, which is why SetUp resets the first two and TearDown waits for the jobs before it
// releases what they use.
bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    const uint32_t start = qx::os::TickCount();
    // done() is asked once a turn: what ended the wait is what is returned.
    for (;;) {
        if (done()) {
            return true;
        }
        // Checked after done(), so a timeout of 0 still asks once, and a condition met during the
        // last sleep counts.
        if (qx::os::TickCount() - start >= timeoutMs) {
            return false;
        }
        ProcessPosted();
        qx::os::SleepMs(10);
    }
}

qx::emu::EmulatorOptions QuickEmulatorOptions(const std::string& bridgeDir) {
    qx::emu::EmulatorOptions options;
    options.bridgeDir = bridgeDir;
    // Both versions are below the package's 1.22.04 and 1.20.05, so Next on the welcome page leads
    // to the flash page by default.
    options.receiver = {1, 21, 0};
    options.remote = qx::emu::Version{1, 19, 7};
    options.programmingMs = 50;
    options.restartMs = 100;
    return options;
}

void WizardTest::SetUp() {
    EnsureApplication();
    qx::ui::SetApplicationName(APPLICATION_NAME);
    InstallWizardResources();
    // The hook captures this and writes to boxes_, so it must be gone before the fixture is.
    // Answers are used up from the front: with one IDCANCEL queued, the first box gets it and the
    // second gets IDOK.
    hook_ = std::make_unique<qx::ui::ScopedMessageBoxHook>(
        [this](const qx::ui::MessageBoxRequest& request) {
            boxes_.push_back(request);
            if (answers_.empty()) {
                return qx::ui::IDOK;
            }
            const int answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
    ResetFirmware();
    ASSERT_EQ(LoadFirmware("\"quenstral-upgrade\" " QX_SHIPPED_PACKAGE), 0);
    g_deviceVersions = DeviceVersions{};
}

void WizardTest::TearDown() {
    // The pages go first, cutting their jobs off; the jobs still read the package and the
    // receiver until they end.
    sheet_.reset();
    ProcessPosted();
    WaitForFlashJobs(qx::os::kInfinite);
    if (emulator_) {
        emulator_->Stop();
    }
    emulator_.reset();
    hook_.reset();
    ResetFirmware();
}

bool WizardTest::StartEmulator(qx::emu::EmulatorOptions options) {
    // Replaces whatever directory the caller set, so the emulator serves the test's own bridge.
    options.bridgeDir = bridge_.Path();
    emulator_ = std::make_unique<qx::emu::Emulator>(std::move(options));
    std::string error;
    const bool started = emulator_->Start(&error);
    // An ASSERT can't be used in a function that returns a value; callers assert on the result to
    // stop their test.
    EXPECT_TRUE(started) << error;
    return started;
}

bool WizardTest::StartEmulator() {
    return StartEmulator(QuickEmulatorOptions(bridge_.Path()));
}

CFlashSheet& WizardTest::OpenSheet() {
    // On a second call the new sheet is constructed before the old one is destroyed.
    sheet_ = std::make_unique<CFlashSheet>();
    EXPECT_TRUE(sheet_->Open());
    ProcessPosted();
    return *sheet_;
}

CFlashSheet& WizardTest::OpenSheetAt(int index) {
    OpenSheet();
    EXPECT_TRUE(sheet_->SetActivePage(index));
    ProcessPosted();
    return *sheet_;
}

qx::ui::Control WizardTest::Button(int32_t id) const {
    return sheet_ ? sheet_->GetDlgItem(id) : qx::ui::Control();
}

bool WizardTest::IsShownAndEnabled(int32_t id) const {
    const qx::ui::Control button = Button(id);
    return button.IsWindowVisible() && button.IsWindowEnabled();
}

bool WizardTest::Press(int32_t id) {
    if (!IsShownAndEnabled(id)) {
        return false;
    }
    Click(Button(id));
    ProcessPosted();
    return true;
}

std::string WizardTest::TextOf(int pageIndex, int32_t id) const {
    qx::ui::WizardPage* page = sheet_ ? sheet_->GetPage(pageIndex) : nullptr;
    // A missing sheet or page gives the same empty string as a blank control.
    return page == nullptr ? std::string() : page->GetDlgItem(id).GetWindowText();
}

}  // namespace qx::test::wizard
