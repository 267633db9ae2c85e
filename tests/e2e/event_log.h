// The events a flash job sends, recorded in order; with a hook that runs on the job's thread at
// each event, so that a test can act on the receiver at an exact point of the exchange.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qx::test::e2e {

struct RecordedEvent {
    int32_t tag = 0;
    int32_t code = 0;
    int32_t percent = 0;
    std::optional<std::string> text;  // none for a null text
};

// A FlashEventCallback that records every event of the process's jobs.
void RecordEvent(int32_t tag, int32_t code, int32_t percent, const char* text);

// The events recorded since the last ClearEvents.
std::vector<RecordedEvent> RecordedEvents();
void ClearEvents();

// Runs hook on the job's thread after each event is recorded; an empty hook removes it.
void SetEventHook(std::function<void(const RecordedEvent&)> hook);

}  // namespace qx::test::e2e
