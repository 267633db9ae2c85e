// Waiting on the user-interface thread inside a page handler while the window stays alive.
//
// A flash page polls its job from its Next handler (sleep 100 ms, update the bar and the
// status text, repeat). BusyWait is that sleep: it waits in short slices and meanwhile lets
// the toolkit process only what keeps the window alive on the desktop: paint, expose, resize and
// other window-system events, timers. User input (mouse, keys) is not processed: it stays
// queued and is delivered after the handler returns. Posted work (device-change
// notices, button-state requests) is held and delivered after the handler returns, never
// dropped. A close request from the title bar is itself posted, so it is acted on only after
// the handler, and only if Cancel is enabled then.
#pragma once
#include <cstdint>

namespace qx::ui {

// Waits at least ms milliseconds on the user-interface thread as described above. Opens a
// HandlerScope for its duration, so it holds posted work even when called outside a handler.
void BusyWait(uint32_t ms);

// Processes pending paint and window-system events once, without user input and with posted
// work held (an UpdateWindow for the whole frame).
void PumpPaintOnly();

}  // namespace qx::ui
