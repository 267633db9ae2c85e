// What the wizard's test bench needs of the user interface it runs on: the application made
// once, the waiting events run, a frame button clicked. tests/wizard/qt/ and tests/wizard/win32/
// each implement it.
#pragma once
#include "platform/ui/control.h"

namespace qx::test::wizard {

// The user interface brought up once for the test program (headless).
void EnsureApplication();

// Runs pending events, posted button requests and device-change notices included.
void ProcessPosted();

// Clicks button as the mouse would; the click's handler runs before it returns.
void Click(const qx::ui::Control& button);

}  // namespace qx::test::wizard
