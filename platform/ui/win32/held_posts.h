// Internal: posted messages held back while a page handler runs (handler_scope.h). A window
// procedure that gets a held kind of message (the button-state request, a device-change
// notice) inside a handler's wait hands it here instead of acting on it.
#pragma once
#include "platform/ui/handler_scope.h"
#include "platform/ui/win32/windows_api.h"

namespace qx::ui {

// Keeps the message to post again, in arrival order, once the outermost handler returns.
void HoldPost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qx::ui
