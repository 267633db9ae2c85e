// The Win32 test bench of the user-interface tests.
#include "tests/platform/ui/win32/win32_ui_support.h"

#include <vector>

#include "platform/os/time.h"
#include "platform/ui/message_box.h"
#include "wizard/resources/wizard_resources.h"

namespace qx::ui::test {

void EnsureApplication() {
    static const bool registered = [] {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
        return InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)registered;
    InstallWizardResources();
    SetApplicationName(kApplicationName);
}

void ProcessPosted() {
    // Held messages are posted again when their handler returns, so one round may post more.
    for (int round = 0; round < 4; ++round) {
        PumpMessages();
    }
}

bool ProcessUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    const uint32_t start = qx::os::TickCount();
    while (!done() && qx::os::TickCount() - start < timeoutMs) {
        ProcessPosted();
        qx::os::SleepMs(5);
    }
    return done();
}

HWND Button(const WizardSheet& sheet, int32_t id) {
    HWND frame = HwndOf(sheet);
    return frame == nullptr ? nullptr : GetDlgItem(frame, id);
}

void Click(const WizardSheet& sheet, int32_t id) {
    SendMessageA(Button(sheet, id), BM_CLICK, 0, 0);
    ProcessPosted();
}

// The system's routing of a key: to the focused window; with none, or a disabled one (which
// takes no input), to the active window as a system key, which no dialog takes for Enter or
// Escape.
void TypeKey(const WizardSheet& sheet, WPARAM key) {
    SetActiveWindow(HwndOf(sheet));
    HWND focus = GetFocus();
    const bool focused = focus != nullptr && IsWindowEnabled(focus);
    HWND target = focused ? focus : GetActiveWindow();
    const UINT down = focused ? WM_KEYDOWN : WM_SYSKEYDOWN;
    const UINT up = focused ? WM_KEYUP : WM_SYSKEYUP;
    PostMessageA(target, down, key, 1);
    PostMessageA(target, up, key, 1 | (1u << 30) | (1u << 31));
    ProcessPosted();
}

std::string WindowText(HWND hwnd) {
    std::vector<char> text(static_cast<size_t>(GetWindowTextLengthA(hwnd)) + 1, '\0');
    const int length = GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()));
    return std::string(text.data(), length > 0 ? static_cast<size_t>(length) : 0);
}

RECT RectIn(HWND hwnd, HWND parent) {
    RECT rect;
    GetWindowRect(hwnd, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool HasVisibleStyle(HWND hwnd) {
    return (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

}  // namespace qx::ui::test
