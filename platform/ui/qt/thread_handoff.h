// Internal: marks for the race detector where one thread hands memory to another through a
// channel it cannot see (Qt's event queue locks inside the toolkit). Empty outside TSan builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define QX_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QX_TSAN_BUILD 1
#endif
#endif

#if defined(QX_TSAN_BUILD)
#include <sanitizer/tsan_interface.h>
#endif

namespace qx::ui {

// The posting thread is done with what object points to: whatever it wrote before this call
// happens before an AcquireFromOtherThread(object) on the receiving thread.
inline void ReleaseToOtherThread(void* object) {
#if defined(QX_TSAN_BUILD)
    __tsan_release(object);
#else
    (void)object;
#endif
}

// The receiving thread takes over object, posted with ReleaseToOtherThread(object).
inline void AcquireFromOtherThread(void* object) {
#if defined(QX_TSAN_BUILD)
    __tsan_acquire(object);
#else
    (void)object;
#endif
}

}  // namespace qx::ui
