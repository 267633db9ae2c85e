// Page handlers on the stack, and the posted work held back while they run.
//
// A page handler (OnSetActive, OnWizardNext, OnWizardFinish, OnDeviceChange) may wait inside
// itself: in a message box, or in a busy wait (busy_wait.h). Work posted to the user-interface
// thread (the sheet's button-state requests, device-change notices) must not run inside such a
// wait: it runs only when no handler is on the stack, so a posted request always takes effect
// after the handler that posted it has returned, and after the direct calls that handler made.
#pragma once

namespace qx::ui {

// Marks a page handler as running (user-interface thread only; scopes nest). While any scope
// is open, posted work that comes up is held; when the outermost scope closes, held work is
// queued again in its order and runs when control is back in the event loop.
class HandlerScope {
  public:
    HandlerScope();
    ~HandlerScope();
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
};

// True while a HandlerScope is open on the user-interface thread.
bool InHandler();

}  // namespace qx::ui
