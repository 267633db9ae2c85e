// The maker's driver as the system reaches it: CreateFileA on the device path with the access,
// sharing and flags given, overlapped ReadFile and WriteFile each with its own event, waits by
// WaitForSingleObject, the count by GetOverlappedResult, DeviceIoControl, CancelIo, CloseHandle.
// Every call goes through the device-call table.
#pragma once
#include "platform/os/win32/device_records.h"

namespace qx::os::win32 {

// CreateFileA(path, GENERIC_READ/GENERIC_WRITE as access asks, FILE_SHARE_READ/WRITE as
// sharing asks, no security attributes, OPEN_EXISTING, FILE_FLAG_OVERLAPPED if flags ask for
// it, no template). The driver's handle, or INVALID_HANDLE_VALUE with *error its GetLastError.
HANDLE OpenDriver(const char* path, uint32_t access, uint32_t sharing, uint32_t flags,
                  DWORD* error);

// True when the driver has no such device (the open failed with ERROR_FILE_NOT_FOUND, or with
// ERROR_PATH_NOT_FOUND for a pipe under a device that is not there).
bool IsNoSuchDevice(DWORD error);

// Starts the overlapped transfer on the driver's handle with event's record: false when the
// driver refused it at once (any error but ERROR_IO_PENDING).
bool StartDriverTransfer(DeviceHandle::Impl& handle, bool write, void* buffer, uint32_t length,
                         Transfer::Event& event);
// Waits for the event; once signalled, takes the count (and the driver's status) with
// GetOverlappedResult without waiting.
WaitResult WaitDriverTransfer(Transfer::Event& event, uint32_t timeoutMs);
// The record goes away while the driver may still hold the transfer: CancelIo, then wait for
// its completion, so the driver writes nothing into the record or the buffer afterwards. False
// when the driver did not complete it within 2 s: the record must then be left to it.
bool AbandonDriverTransfer(Transfer::Event& event);

// CancelIo on the handle, then waits for every transfer pending on it.
bool CancelDriverTransfers(DeviceHandle::Impl& handle);
// DeviceIoControl, synchronous (no OVERLAPPED) on a handle opened without
// FILE_FLAG_OVERLAPPED; on an overlapped handle with a record and event of its own, waited for
// like a transfer (2 s for the pipe reset, else 10 s), since the system may complete it later.
bool DriverControl(DeviceHandle::Impl& handle, uint32_t code, const void* in, uint32_t inLength,
                   void* out, uint32_t outLength, uint32_t* returned);
// Cancels what is still pending, then CloseHandle.
void CloseDriver(DeviceHandle::Impl& handle);

}  // namespace qx::os::win32
