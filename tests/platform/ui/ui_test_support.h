// Shared pieces of the user-interface tests on Qt: the offscreen application, event processing
// until posted work has run, and the frame's buttons as push buttons.
#pragma once
#include <QPushButton>
#include <functional>

#include "platform/ui/wizard_sheet.h"
#include "tests/platform/ui/scripted_page.h"

namespace qx::ui::test {

// Makes the offscreen QApplication once and installs the wizard's resources.
void EnsureApplication();

// Runs the event loop's pending work, including work held and queued again by handlers.
void ProcessPosted();

// Processes events until done() holds or timeoutMs has passed; returns done().
bool ProcessUntil(const std::function<bool()>& done, uint32_t timeoutMs);

// A frame button of sheet as a push button (nullptr when the window is not open).
QPushButton* Button(const WizardSheet& sheet, int32_t id);

}  // namespace qx::ui::test
