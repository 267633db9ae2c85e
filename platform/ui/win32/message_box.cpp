// Message boxes on Win32: MessageBoxA with the application's caption, owned by the running
// sheet so that they are modal to it.
#include "platform/ui/message_box.h"
#include "platform/ui/win32/win32_handles.h"

namespace qx::ui {

int ShowSystemMessageBox(const MessageBoxRequest& request) {
    WizardSheet* sheet = WizardSheet::Running();
    return MessageBoxA(sheet == nullptr ? nullptr : HwndOf(*sheet), request.text.c_str(),
                       request.caption.c_str(), request.type);
}

}  // namespace qx::ui
