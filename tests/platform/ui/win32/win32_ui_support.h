// Shared pieces of the user-interface tests on Win32: the common controls and the wizard's
// resources set up once, the messages run until posted work has run, and the frame's buttons
// pressed and keys typed as a user would.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/win32/win32_handles.h"
#include "platform/ui/wizard_sheet.h"
#include "tests/platform/ui/scripted_page.h"

namespace qx::ui::test {

// The caption every message box carries.
inline constexpr const char* kApplicationName = "Quenstral Firmware Upgrade";

// Registers the common controls once and installs the wizard's resources and caption.
void EnsureApplication();

// Runs the waiting messages, held ones posted again included.
void ProcessPosted();

// Runs messages until done() holds or timeoutMs has passed; returns done().
bool ProcessUntil(const std::function<bool()>& done, uint32_t timeoutMs);

// The frame button id of sheet; nullptr while the frame is not open.
HWND Button(const WizardSheet& sheet, int32_t id);

// Clicks frame button id as the mouse would (BM_CLICK), then runs the messages.
void Click(const WizardSheet& sheet, int32_t id);

// Types key (VK_RETURN, VK_ESCAPE) into the focused control of sheet, then runs the messages.
void TypeKey(const WizardSheet& sheet, WPARAM key);

// The text of window hwnd.
std::string WindowText(HWND hwnd);

// The rectangle of window hwnd in the client coordinates of parent.
RECT RectIn(HWND hwnd, HWND parent);

// True when the window's own visible bit is set.
bool HasVisibleStyle(HWND hwnd);

}  // namespace qx::ui::test
