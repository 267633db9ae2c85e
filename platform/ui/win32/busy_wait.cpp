// Waits inside a handler that keep the windows painted while input and posted messages wait.
#include "platform/ui/busy_wait.h"

#include <algorithm>

#include "platform/os/time.h"
#include "platform/ui/handler_scope.h"
#include "platform/ui/win32/windows_api.h"

namespace qx::ui {
namespace {

// Short enough that a repaint is served promptly, long enough not to spin.
constexpr uint32_t kSliceMs = 10;
// Paints handled in one round at most, so a window that never validates cannot hold the wait.
constexpr int kPaintsPerRound = 64;

// Serves the paints due and, through PeekMessage itself, messages sent from other threads;
// posted messages and input stay queued.
void ProcessPaints() {
    MSG message;
    for (int i = 0; i < kPaintsPerRound &&
                    PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE | PM_QS_PAINT);
         ++i) {
        DispatchMessageA(&message);
    }
}

}  // namespace

void BusyWait(uint32_t ms) {
    HandlerScope scope;
    const uint32_t start = qx::os::TickCount();
    for (;;) {
        ProcessPaints();
        const uint32_t elapsed = qx::os::TickCount() - start;
        if (elapsed >= ms) {
            return;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min(kSliceMs, ms - elapsed),
                                  QS_PAINT | QS_SENDMESSAGE);
    }
}

void PumpPaintOnly() {
    HandlerScope scope;
    ProcessPaints();
}

}  // namespace qx::ui
