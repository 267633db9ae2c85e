// What the layer's handles are on Win32: the window behind a control, a page and a sheet, and
// the font behind a font. For the Win32 backend and for tests that look at the windows.
#pragma once
#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/win32/windows_api.h"
#include "platform/ui/wizard_page.h"
#include "platform/ui/wizard_sheet.h"

namespace qx::ui {

// The window behind a control, a page or a sheet; nullptr when it is gone or not made.
HWND HwndOf(const Control& control);
HWND HwndOf(const WizardPage& page);
HWND HwndOf(const WizardSheet& sheet);

// The font behind font; nullptr while it is invalid.
HFONT HfontOf(const Font& font);

// Runs every message waiting on the user-interface thread as the event loop would, keys going
// through the open modeless sheets' dialog handling first, and hides a modeless sheet that
// Finish or Cancel has closed. Returns once the queue is empty.
void PumpMessages();

}  // namespace qx::ui
