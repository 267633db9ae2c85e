// The events a flash page receives from a flash job, through its FlashEventCallback.
#pragma once
#include <cstdint>

// An event: the tag of the item concerned, the event code, a percent and a text that may be
// null and is valid only during the call. Called on the job's worker thread.
using FlashEventCallback = void (*)(int32_t tag, int32_t code, int32_t percent, const char* text);

// Event codes.
inline constexpr int32_t FLASH_EVENT_GROUP_END = 0;  // a group's end, success or not
// A group's start (no text), an image about to be sent (its sending text), and an image's
// exchange beginning (no text).
inline constexpr int32_t FLASH_EVENT_STARTED = 4;
inline constexpr int32_t FLASH_EVENT_PROGRESS = 5;  // "Sending %d%%", percent 0 to 69
inline constexpr int32_t FLASH_EVENT_FAILED = 6;    // the job has failed; the text says why
inline constexpr int32_t FLASH_EVENT_FLASHED = 7;   // "Flashed OK (s.mmm s)": the job succeeded
inline constexpr int32_t FLASH_EVENT_FLASHING = 9;  // "Flashing!": the receiver programs
