// The recorded flash job events.
#include "tests/e2e/event_log.h"

#include <mutex>

namespace qx::test::e2e {
namespace {

std::mutex gMutex;
std::vector<RecordedEvent> gEvents;
std::function<void(const RecordedEvent&)> gHook;

}  // namespace

void RecordEvent(int32_t tag, int32_t code, int32_t percent, const char* text) {
    RecordedEvent event{tag, code, percent, std::nullopt};
    if (text != nullptr) {
        event.text = text;
    }
    std::function<void(const RecordedEvent&)> hook;
    {
        std::lock_guard lock(gMutex);
        gEvents.push_back(event);
        hook = gHook;
    }
    // Outside the lock: a hook may take as long as it likes.
    if (hook) {
        hook(event);
    }
}

std::vector<RecordedEvent> RecordedEvents() {
    std::lock_guard lock(gMutex);
    return gEvents;
}

void ClearEvents() {
    std::lock_guard lock(gMutex);
    gEvents.clear();
}

void SetEventHook(std::function<void(const RecordedEvent&)> hook) {
    std::lock_guard lock(gMutex);
    gHook = std::move(hook);
}

}  // namespace qx::test::e2e
