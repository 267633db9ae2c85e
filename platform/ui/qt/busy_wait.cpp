// Waits inside a handler that keep the window painted while input and posted work wait.
#include "platform/ui/busy_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>

#include "platform/os/time.h"
#include "platform/ui/qt/posted_work.h"

namespace qx::ui {
namespace {

// Short enough that a repaint request is served promptly, long enough not to spin.
constexpr uint32_t kSliceMs = 10;

void ProcessWindowEvents() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

void BusyWait(uint32_t ms) {
    HandlerScope scope;
    const uint32_t start = qx::os::TickCount();
    for (;;) {
        ProcessWindowEvents();
        const uint32_t elapsed = qx::os::TickCount() - start;
        if (elapsed >= ms) {
            return;
        }
        qx::os::SleepMs(std::min(kSliceMs, ms - elapsed));
    }
}

void PumpPaintOnly() {
    HandlerScope scope;
    ProcessWindowEvents();
}

}  // namespace qx::ui
