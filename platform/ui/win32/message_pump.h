// Internal: the user-interface thread's event loop, with the open modeless sheets' dialog keys.
#pragma once

namespace qx::ui {

// Runs the event loop while the thread has a visible top-level window, or until WM_QUIT.
void RunEventLoop();

}  // namespace qx::ui
