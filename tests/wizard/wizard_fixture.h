// The wizard's test bench, on either user interface: the application, the shipped package
// loaded, an in-process emulator on a bridge directory of the test's own, the sheet driven
// through its buttons, and message boxes answered by the test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "platform/ui/control.h"
#include "platform/ui/message_box.h"
#include "tests/platform/os/test_bridge_dir.h"
#include "tests/wizard/wizard_backend.h"
#include "wizard/flash_sheet.h"

namespace qx::test::wizard {

// Processes events until done() holds or timeoutMs has passed; the final done().
bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs);

// Emulator options for quick tests: receiver 1.21.00, remote control 1.19.07, short
// programming and restart times, nothing logged.
qx::emu::EmulatorOptions QuickEmulatorOptions(const std::string& bridgeDir);

class WizardTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the emulator with options (bridgeDir is filled in); false on failure.
    bool StartEmulator(qx::emu::EmulatorOptions options);
    bool StartEmulator();

    // Opens the wizard on its welcome page, the way the program does.
    CFlashSheet& OpenSheet();
    // Opens the wizard and goes straight to page index (its OnSetActive runs).
    CFlashSheet& OpenSheetAt(int index);

    // Presses frame button id as a user would: only when it is shown and enabled. Returns
    // whether it was pressed; posted work is processed after.
    bool Press(int32_t id);
    qx::ui::Control Button(int32_t id) const;
    bool IsShownAndEnabled(int32_t id) const;

    // The text of control id on the page at index.
    std::string TextOf(int pageIndex, int32_t id) const;
    int ActiveIndex() const { return sheet_ ? sheet_->GetActiveIndex() : -1; }

    // Message boxes shown so far, and the answers given to the next ones (IDOK otherwise).
    std::vector<qx::ui::MessageBoxRequest> boxes_;
    std::deque<int> answers_;

    qx::test::TestBridgeDir bridge_;
    std::unique_ptr<qx::emu::Emulator> emulator_;
    std::unique_ptr<CFlashSheet> sheet_;

  private:
    std::unique_ptr<qx::ui::ScopedMessageBoxHook> hook_;
};

// Page indexes in page order.
inline constexpr int kWelcome = 0;
inline constexpr int kDetect = 1;
inline constexpr int kFlashRc = 2;
inline constexpr int kFlashStb = 3;
inline constexpr int kComplete = 4;

}  // namespace qx::test::wizard
