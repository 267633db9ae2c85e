// The driver path of the Windows backend: the exact Win32 calls on the maker's driver.
#include "platform/os/win32/driver_io.h"

#include <algorithm>

#include "bridge/bridge_wire.h"

namespace qx::os::win32 {

namespace {

// How long a cancelled request may take to complete.
constexpr DWORD kCancelWaitMs = 2000;
// How long a device control on an overlapped handle is waited for.
constexpr DWORD kResetWaitMs = 2000;
// This limit covers every control code except kControlResetPipe. If the wait runs out, the cancel
// wait follows, so one call can block for about 10 + 2 = 12 s.
constexpr DWORD kControlWaitMs = 10000;

// Leaves event.driver set, so callers clear it afterwards. An event without a driver is in no
// list, and nothing happens.
void Unlink(Transfer::Event& event) {
    if (event.driver != nullptr) {
        std::vector<Transfer::Event*>& pending = event.driver->pending;
        pending.erase(std::remove(pending.begin(), pending.end(), &event), pending.end());
    }
}

// The transfer's event was signalled: its count (and status) from GetOverlappedResult.
void Finish(Transfer::Event& event) {
    DWORD count = 0;
    // FALSE asks for the result without waiting, since every caller has already seen the event
    // signalled.
    BOOL done = Win32().GetOverlappedResult(event.driver->file, &event.overlapped, &count, FALSE);
    event.status = done ? 0 : Win32().GetLastError();
    event.count = count;
    event.complete = true;
    // Unlink finds the pending list through event.driver, so the pointer may be cleared only after
    // it.
    Unlink(event);
    event.driver = nullptr;
}

// One device control on an overlapped handle, with a record and an event of its own. Both are
// left to the driver if it never completes the request, even after a cancel.
bool OverlappedControl(HANDLE file, uint32_t code, void* in, uint32_t inLength, void* out,
                       uint32_t outLength, DWORD* bytes) {
    const DeviceCalls& sys = Win32();
    // The record is on the heap so that it can outlive this call when the driver never lets go of
    // it.
    auto record = std::make_unique<OVERLAPPED>();
    record->hEvent = sys.CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (record->hEvent == nullptr) {
        return false;
    }
    BOOL started =
        sys.DeviceIoControl(file, code, in, inLength, out, outLength, nullptr, record.get());
    // A request that completes at once also signals the event, so it takes the same path as a
    // pending one and the wait below returns immediately.
    if (!started && sys.GetLastError() != ERROR_IO_PENDING) {
        sys.CloseHandle(record->hEvent);
        return false;
    }
    DWORD limit = code == bridge::kControlResetPipe ? kResetWaitMs : kControlWaitMs;
    bool inTime = sys.WaitForSingleObject(record->hEvent, limit) == WAIT_OBJECT_0;
    if (!inTime) {
        sys.CancelIo(file);
        if (sys.WaitForSingleObject(record->hEvent, kCancelWaitMs) != WAIT_OBJECT_0) {
            record.release();
            return false;
        }
    }
    BOOL done = sys.GetOverlappedResult(file, record.get(), bytes, FALSE);
    sys.CloseHandle(record->hEvent);
    // A request that finishes only after the limit counts as failed, even if it succeeded. A pipe
    // reset done after 2.5 s misses its 2 s wait, is collected during the cancel wait and still
    // returns false.
    return inTime && done;
}

}  // namespace

HANDLE OpenDriver(const char* path, uint32_t access, uint32_t sharing, uint32_t flags,
                  DWORD* error) {
    DWORD desired = ((access & kAccessRead) != 0 ? GENERIC_READ : 0) |
                    ((access & kAccessWrite) != 0 ? GENERIC_WRITE : 0);
    DWORD share = ((sharing & kShareRead) != 0 ? FILE_SHARE_READ : 0) |
                  ((sharing & kShareWrite) != 0 ? FILE_SHARE_WRITE : 0);
    // DriverControl later chooses between a synchronous and an overlapped call by the same bit in
    // the handle's flags, so those must match what was opened here.
    DWORD attributes = (flags & kOpenOverlapped) != 0 ? FILE_FLAG_OVERLAPPED : 0;
    HANDLE file =
        Win32().CreateFileA(path, desired, share, nullptr, OPEN_EXISTING, attributes, nullptr);
    *error = file == INVALID_HANDLE_VALUE ? Win32().GetLastError() : ERROR_SUCCESS;
    return file;
}

bool IsNoSuchDevice(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool StartDriverTransfer(DeviceHandle::Impl& handle, bool write, void* buffer, uint32_t length,
                         Transfer::Event& event) {
    const DeviceCalls& sys = Win32();
    // The record may hold the results of an earlier transfer. Zeroing it also wipes hEvent, which
    // is why that is set again afterwards.
    ZeroMemory(&event.overlapped, sizeof event.overlapped);
    event.overlapped.hEvent = event.event;
    BOOL done = write ? sys.WriteFile(handle.file, buffer, length, nullptr, &event.overlapped)
                      : sys.ReadFile(handle.file, buffer, length, nullptr, &event.overlapped);
    // One that completes at once has signalled its event and goes on like a pending one.
    if (!done && sys.GetLastError() != ERROR_IO_PENDING) {
        // A refused transfer never enters the pending list, so cancelling or closing the handle
        // does not wait for it.
        return false;
    }
    event.driver = &handle;
    event.started = true;
    // The list holds a bare pointer, so the event must stay at its address until it is unlinked or
    // the driver is closed.
    handle.pending.push_back(&event);
    return true;
}

WaitResult WaitDriverTransfer(Transfer::Event& event, uint32_t timeoutMs) {
    // Finish has already cleared event.driver here, so running it again would dereference null.
    if (event.complete) {
        return WaitResult::kSignalled;
    }
    DWORD waited = Win32().WaitForSingleObject(event.event, timeoutMs);
    if (waited == WAIT_TIMEOUT) {
        // The transfer stays pending after a timeout and can be waited for again.
        return WaitResult::kTimedOut;
    }
    if (waited != WAIT_OBJECT_0) {
        return WaitResult::kFailed;
    }
    Finish(event);
    return WaitResult::kSignalled;
}

bool AbandonDriverTransfer(Transfer::Event& event) {
    // A lost record still belongs to the driver, so repeated calls keep answering false without
    // another wait.
    if (event.lost) {
        return false;
    }
    if (!event.started || event.complete || event.driver == nullptr) {
        return true;
    }
    Win32().CancelIo(event.driver->file);
    if (Win32().WaitForSingleObject(event.event, kCancelWaitMs) != WAIT_OBJECT_0) {
        // Once unlinked, the event is no longer reached through the handle, whose closing would
        // otherwise write to it.
        Unlink(event);
        event.driver = nullptr;
        event.lost = true;
        return false;
    }
    Finish(event);
    return true;
}

bool CancelDriverTransfers(DeviceHandle::Impl& handle) {
    Win32().CancelIo(handle.file);
    bool all = true;
    // Finish removes events from handle.pending, which would invalidate a loop over the list
    // itself, so the loop runs over a copy.
    std::vector<Transfer::Event*> pending = handle.pending;
    for (Transfer::Event* event : pending) {
        // Each event gets a wait of its own: three transfers that never complete take about 3 x 2
        // = 6 s.
        if (Win32().WaitForSingleObject(event->event, kCancelWaitMs) == WAIT_OBJECT_0) {
            Finish(*event);
        } else {
            all = false;
        }
    }
    return all;
}

bool DriverControl(DeviceHandle::Impl& handle, uint32_t code, const void* in, uint32_t inLength,
                   void* out, uint32_t outLength, uint32_t* returned) {
    DWORD bytes = 0;
    void* input = const_cast<void*>(in);
    bool done;
    if ((handle.flags & kOpenOverlapped) == 0) {
        done = Win32().DeviceIoControl(handle.file, code, input, inLength, out, outLength, &bytes,
                                       nullptr) != 0;
    } else {
        done = OverlappedControl(handle.file, code, input, inLength, out, outLength, &bytes);
    }
    if (done && returned != nullptr) {
        *returned = bytes;
    }
    return done;
}

void CloseDriver(DeviceHandle::Impl& handle) {
    if (!handle.pending.empty()) {
        CancelDriverTransfers(handle);
    }
    // What is left here outlasted the cancel. Marking it lost makes AbandonDriverTransfer return
    // false, and clearing the driver pointer keeps the event from reaching a handle that is
    // closed.
    for (Transfer::Event* event : handle.pending) {
        event->driver = nullptr;
        event->lost = true;
    }
    handle.pending.clear();
    Win32().CloseHandle(handle.file);
    handle.file = INVALID_HANDLE_VALUE;
}

}  // namespace qx::os::win32
