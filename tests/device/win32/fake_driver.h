// A fake of the maker's driver behind the Windows backend's device-call table: it answers the
// device paths \\.\QXUSB-... as a script says and writes down every call made on its handles
// and on the transfers' events, in a form a test compares with the calls the system makes.
// Everything else (the bridge's pipes) goes on to the system.
#pragma once
#include "platform/os/win32/device_calls.h"
// (device_calls.h brings windows.h first.)
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qx::test {

// How the fake driver answers.
struct DriverScript {
    std::map<std::string, DWORD> openErrors;  // by path: the open fails with this error
    bool probeSucceeds = true;                // 0x220004 completes
    enum class Transfer { kAtOnce, kPending, kRefused } transfers = Transfer::kAtOnce;
    DWORD shortCount = 0;         // nonzero: the count reported instead of the length
    bool resetCompletes = false;  // 0x22002C completes the pipe's pending transfer
    bool failEvents = false;      // CreateEventA gives no event
};

class FakeDriver {
  public:
    FakeDriver();
    ~FakeDriver();
    FakeDriver(const FakeDriver&) = delete;
    FakeDriver& operator=(const FakeDriver&) = delete;

    DriverScript script;

    // The calls so far, each as one line ("CreateFileA \\.\QXUSB-0 access=C0000000 ...").
    std::vector<std::string> Calls();
    void ClearCalls();
    // The transfer left pending on the pipe or device named (PIPE01, PIPE00, control).
    bool HasPending(const std::string& name);

  private:
    friend struct FakeDriverCalls;

    struct File {
        std::string name;  // control, PIPE01, PIPE00
        DWORD flags = 0;
        OVERLAPPED* pending = nullptr;
        DWORD pendingLength = 0;
    };

    void Log(const std::string& line);
    std::string NameOf(HANDLE handle);
    bool IsFake(HANDLE handle);
    void Complete(OVERLAPPED* overlapped, uint32_t status, DWORD count);

    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<HANDLE, File> files_;
    std::set<HANDLE> events_;
    uintptr_t nextHandle_ = 0x51000;
    qx::os::win32::DeviceCalls table_;
};

}  // namespace qx::test
