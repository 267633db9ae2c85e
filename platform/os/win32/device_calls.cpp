// The Win32 device calls' table: the system's functions, or a test's.
#include "platform/os/win32/device_calls.h"

#include <dbt.h>

#include <atomic>

namespace qx::os::win32 {

namespace {

// Picks the table of device calls: Win32 loads the atomic pointer afresh each time, without a
// lock, and null stands for the system's functions.
std::atomic<const DeviceCalls*> gCalls{nullptr};

}  // namespace

const DeviceCalls& DefaultDeviceCalls() {
    // Filled by position, so the entries must keep the order of the members in DeviceCalls; two
    // swapped entries with the same signature, such as CloseHandle and CancelIo, would still
    // compile.
    static const DeviceCalls calls{
        ::CreateFileA,
        ::CloseHandle,
        ::WriteFile,
        ::ReadFile,
        ::GetOverlappedResult,
        ::CancelIo,
        ::DeviceIoControl,
        ::CreateEventA,
        ::WaitForSingleObject,
        ::GetLastError,
        ::RegisterDeviceNotificationA,
        ::CancelIoEx,
        ::WaitNamedPipeA,
        ::SetNamedPipeHandleState,
        ::GetNamedPipeServerProcessId,
    };
    return calls;
}

const DeviceCalls& Win32() {
    const DeviceCalls* calls = gCalls.load();
    return calls != nullptr ? *calls : DefaultDeviceCalls();
}

void SetDeviceCalls(const DeviceCalls* calls) {
    gCalls.store(calls);
}

}  // namespace qx::os::win32
