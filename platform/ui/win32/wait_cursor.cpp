// The application-wide wait cursor, with nesting. While it is up the sheet answers
// WM_SETCURSOR with it, so it stays over every window of the wizard.
#include "platform/ui/wait_cursor.h"

#include "platform/ui/win32/windows_api.h"

namespace qx::ui {
namespace {

int g_depth = 0;
HCURSOR g_before = nullptr;

}  // namespace

void BeginWaitCursor() {
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    if (g_depth++ == 0) {
        g_before = previous;
    }
}

void EndWaitCursor() {
    if (g_depth == 0) {
        return;
    }
    if (--g_depth == 0) {
        SetCursor(g_before != nullptr ? g_before : LoadCursorA(nullptr, IDC_ARROW));
    }
}

int WaitCursorDepth() {
    return g_depth;
}

}  // namespace qx::ui
