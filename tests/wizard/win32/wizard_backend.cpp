// The wizard's test bench on Win32: the common controls registered, the thread's messages run.
#include "tests/wizard/wizard_backend.h"

#include "platform/ui/win32/win32_handles.h"

namespace qx::test::wizard {

void EnsureApplication() {
    static const bool registered = [] {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
        return InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)registered;
}

void ProcessPosted() {
    // Held messages are posted again when their handler returns, so one round may post more.
    for (int round = 0; round < 4; ++round) {
        qx::ui::PumpMessages();
    }
}

void Click(const qx::ui::Control& button) {
    if (HWND hwnd = qx::ui::HwndOf(button)) {
        SendMessageA(hwnd, BM_CLICK, 0, 0);
    }
}

}  // namespace qx::test::wizard
