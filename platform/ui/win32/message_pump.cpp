// The event loop and PumpMessages: messages dispatched as the dialog manager would, with the
// keys of an open modeless sheet (Enter, Escape, Tab) handled by the sheet.
#include "platform/ui/win32/message_pump.h"

#include "platform/ui/win32/sheet_frame.h"
#include "platform/ui/win32/win32_handles.h"

namespace qx::ui {
namespace {

bool IsSheetMessage(MSG* message) {
    for (WizardSheet* sheet : OpenSheets()) {
        const WizardSheet::Impl* impl = sheet->GetImpl();
        if (impl != nullptr && impl->modeless && impl->frame != nullptr &&
            PropSheet_IsDialogMessage(impl->frame, message)) {
            return true;
        }
    }
    return false;
}

void Dispatch(MSG* message) {
    if (!IsSheetMessage(message)) {
        TranslateMessage(message);
        DispatchMessageA(message);
    }
}

// A modeless sheet that Finish or Cancel closed has no current page; it stays made, unseen,
// until its owner destroys it.
void HideClosedSheets() {
    for (WizardSheet* sheet : OpenSheets()) {
        const WizardSheet::Impl* impl = sheet->GetImpl();
        if (impl != nullptr && impl->modeless && impl->frame != nullptr &&
            PropSheet_GetCurrentPageHwnd(impl->frame) == nullptr) {
            ShowWindow(impl->frame, SW_HIDE);
        }
    }
}

BOOL CALLBACK FindVisible(HWND hwnd, LPARAM found) {
    if (IsWindowVisible(hwnd)) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

bool HasVisibleWindow() {
    bool found = false;
    EnumThreadWindows(GetCurrentThreadId(), &FindVisible, reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

void PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        Dispatch(&message);
    }
    HideClosedSheets();
}

void RunEventLoop() {
    MSG message;
    while (HasVisibleWindow() && GetMessageA(&message, nullptr, 0, 0) > 0) {
        Dispatch(&message);
        HideClosedSheets();
    }
}

}  // namespace qx::ui
