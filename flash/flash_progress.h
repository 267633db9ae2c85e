// The progress adapter: turns the exchange's progress reports into events of the job whose
// exchange is running on the calling thread.
#pragma once
#include <cstdint>

// A FlashProgressCallback. Adds 4 to the code; at code 0 drops the text and the previous
// image's stopwatch; at code 5 starts the programming stopwatch once "Flashing!" has gone out;
// at code 3 sends "Flashed OK (s.mmm s)" with the programming time. Every event carries the
// job's currentTag. Does nothing when no job runs on the calling thread.
void OnFlashProgress(int32_t code, int32_t percent, const char* text);
