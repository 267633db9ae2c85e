// The one seam through which the Windows backend makes its device calls: the maker's driver's
// file, transfer and control calls, the transfer events, the arrival registration, and the
// named-pipe calls of the bridge client. A test replaces the table with a fake driver (passing
// on what is not its own) to see every argument and to answer as it likes.
#pragma once
#include <windows.h>
// device_io.h names a member CreateEvent, which windows.h makes a macro.
#undef CreateEvent

namespace qx::os::win32 {

struct DeviceCalls {
    HANDLE(WINAPI* CreateFileA)
    (LPCSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security, DWORD disposition,
     DWORD flags, HANDLE templateFile);
    BOOL(WINAPI* CloseHandle)(HANDLE handle);
    BOOL(WINAPI* WriteFile)
    (HANDLE file, LPCVOID buffer, DWORD length, LPDWORD written, LPOVERLAPPED overlapped);
    BOOL(WINAPI* ReadFile)
    (HANDLE file, LPVOID buffer, DWORD length, LPDWORD read, LPOVERLAPPED overlapped);
    BOOL(WINAPI* GetOverlappedResult)
    (HANDLE file, LPOVERLAPPED overlapped, LPDWORD count, BOOL wait);
    BOOL(WINAPI* CancelIo)(HANDLE file);
    BOOL(WINAPI* DeviceIoControl)
    (HANDLE device, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength,
     LPDWORD returned, LPOVERLAPPED overlapped);
    HANDLE(WINAPI* CreateEventA)
    (LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
    DWORD(WINAPI* WaitForSingleObject)(HANDLE handle, DWORD timeoutMs);
    DWORD(WINAPI* GetLastError)();
    HDEVNOTIFY(WINAPI* RegisterDeviceNotificationA)(HANDLE recipient, LPVOID filter, DWORD flags);
    // The bridge client's pipe calls.
    BOOL(WINAPI* CancelIoEx)(HANDLE file, LPOVERLAPPED overlapped);
    BOOL(WINAPI* WaitNamedPipeA)(LPCSTR path, DWORD timeoutMs);
    BOOL(WINAPI* SetNamedPipeHandleState)
    (HANDLE pipe, LPDWORD mode, LPDWORD maxCollection, LPDWORD collectTimeout);
    BOOL(WINAPI* GetNamedPipeServerProcessId)(HANDLE pipe, PULONG pid);
};

// The system's own calls.
const DeviceCalls& DefaultDeviceCalls();

// The table in use. A test installs its own with SetDeviceCalls (nullptr restores the
// defaults); the table must outlive its use and is swapped only while no device is in use.
const DeviceCalls& Win32();
void SetDeviceCalls(const DeviceCalls* calls);

}  // namespace qx::os::win32
