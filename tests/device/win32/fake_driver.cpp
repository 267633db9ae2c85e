// The fake driver's answers and its record of the calls.
#include "tests/device/win32/fake_driver.h"

#include <cstdio>
#include <cstring>

namespace qx::test {

namespace {

// The functions in the call table are static and get no object, so they find the fake through this
// pointer. It holds one fake at a time; a second one built meanwhile would take its place.
FakeDriver* gDriver = nullptr;
// The system's own table, not the installed one: going through the installed table would lead back
// into the fake.
const qx::os::win32::DeviceCalls& System() {
    return qx::os::win32::DefaultDeviceCalls();
}

// NTSTATUS values as Windows keeps them in the Internal field of an OVERLAPPED. Zero is success,
// and GetOverlappedResult below turns the others into Win32 errors.
constexpr ULONG_PTR kStatusPending = 0x103;
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;
constexpr ULONG_PTR kStatusDeviceError = 0xC0000185;

// Upper-case digits without a prefix, so 0xC0000000 becomes "C0000000" and 0 becomes "0". A DWORD
// needs at most eight digits, well within the buffer.
std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(value));
    return text;
}

// What a transfer's record held when it was handed over: its event and a zero offset.
std::string Record(const OVERLAPPED* overlapped) {
    // A synchronous call passes no record.
    if (overlapped == nullptr) {
        return "ov=none";
    }
    bool zeroed = overlapped->Offset == 0 && overlapped->OffsetHigh == 0;
    return std::string("ov=") + (overlapped->hEvent != nullptr ? "event" : "no-event") +
           (zeroed ? ",offset0" : ",offset?");
}

}  // namespace

// Calls on handles the fake gave out are logged and answered from the script; calls on other
// handles go on to the system. Log, NameOf and IsFake each lock the mutex, which is not recursive,
// so a function here must be done with them before it takes the lock itself.
struct FakeDriverCalls {
    static HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD sharing,
                                     LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                     HANDLE templateFile) {
        FakeDriver& d = *gDriver;
        // Nine characters cover the prefix \\.\QXUSB, so any device number and any pipe under it
        // belongs to the fake.
        if (std::strncmp(path, "\\\\.\\QXUSB", 9) != 0) {
            return System().CreateFileA(path, access, sharing, security, disposition, flags,
                                        templateFile);
        }
        d.Log(std::string("CreateFileA ") + path + " access=" + Hex(access) +
              " share=" + Hex(sharing) + " security=" + (security ? "yes" : "none") +
              " disposition=" + Hex(disposition) + " flags=" + Hex(flags) +
              " template=" + (templateFile ? "yes" : "none"));
        std::lock_guard lock(d.mutex_);
        auto error = d.script.openErrors.find(path);
        if (error != d.script.openErrors.end()) {
            // The last error is how the caller tells a missing device from a busy one, and the
            // fallback to the bridge depends on that difference.
            SetLastError(error->second);
            return INVALID_HANDLE_VALUE;
        }
        // Handles are counted up and not used twice: the first is 0x51008, the next 0x51010. A
        // closed handle can therefore not be mistaken for a later one.
        HANDLE handle = reinterpret_cast<HANDLE>(d.nextHandle_ += 8);
        const char* last = std::strrchr(path, '\\');
        // For \\.\QXUSB-0\PIPE01 the last backslash starts "\PIPE01", giving "PIPE01". For
        // \\.\QXUSB-0 it starts "\QXUSB-0", giving "control". The prefix test above ensures that
        // there is a backslash to find.
        std::string name = std::strncmp(last, "\\PIPE", 5) == 0 ? last + 1 : "control";
        d.files_[handle] = FakeDriver::File{name, flags, nullptr, 0};
        return handle;
    }

    static BOOL WINAPI CloseHandle(HANDLE handle) {
        FakeDriver& d = *gDriver;
        if (d.IsFake(handle)) {
            d.Log("CloseHandle " + d.NameOf(handle));
            std::lock_guard lock(d.mutex_);
            d.files_.erase(handle);
            return TRUE;
        }
        if (d.events_.count(handle) != 0) {
            d.Log("CloseHandle event");
            std::lock_guard lock(d.mutex_);
            // The event is a real one, closed by the system below. Its value is forgotten here
            // because the system may give the same value to some other handle later.
            d.events_.erase(handle);
        }
        return System().CloseHandle(handle);
    }

    // Shared by reads and writes. The call is logged before the script is consulted, so a refused
    // transfer also appears in the record.
    static BOOL Transfer(const char* call, HANDLE file, DWORD length, LPOVERLAPPED overlapped) {
        FakeDriver& d = *gDriver;
        d.Log(std::string(call) + " " + d.NameOf(file) + " " + std::to_string(length) + " " +
              Record(overlapped));
        std::lock_guard lock(d.mutex_);
        switch (d.script.transfers) {
            case DriverScript::Transfer::kRefused:
                // A refused transfer leaves the record alone and does not set the event, so there
                // is nothing for the caller to wait for.
                SetLastError(ERROR_GEN_FAILURE);
                return FALSE;
            case DriverScript::Transfer::kPending:
                overlapped->Internal = kStatusPending;
                // The fake keeps the caller's own record, which must stay alive until a cancel or
                // a pipe reset completes it.
                d.files_[file].pending = overlapped;
                d.files_[file].pendingLength = length;
                // FALSE with this error means that the transfer has started, not that it has
                // failed.
                SetLastError(ERROR_IO_PENDING);
                return FALSE;
            case DriverScript::Transfer::kAtOnce:
                break;
        }
        // Even an immediate answer goes through the record and its event, so the caller's wait
        // returns at once. With a length of 8 and a shortCount of 5 the count is 5.
        d.Complete(overlapped, 0, d.script.shortCount != 0 ? d.script.shortCount : length);
        return TRUE;
    }

    static BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD length, LPDWORD written,
                                 LPOVERLAPPED overlapped) {
        if (!gDriver->IsFake(file)) {
            return System().WriteFile(file, buffer, length, written, overlapped);
        }
        return Transfer("WriteFile", file, length, overlapped);
    }

    static BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD length, LPDWORD read,
                                LPOVERLAPPED overlapped) {
        if (!gDriver->IsFake(file)) {
            return System().ReadFile(file, buffer, length, read, overlapped);
        }
        // What a driver that answers puts into the buffer.
        if (gDriver->script.transfers == DriverScript::Transfer::kAtOnce) {
            // The whole buffer is filled even when a short count is scripted. Pending and refused
            // reads leave it untouched.
            std::memset(buffer, 0x5A, length);
        }
        return Transfer("ReadFile", file, length, overlapped);
    }

    static BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD count,
                                           BOOL wait) {
        FakeDriver& d = *gDriver;
        if (!d.IsFake(file)) {
            return System().GetOverlappedResult(file, overlapped, count, wait);
        }
        d.Log("GetOverlappedResult " + d.NameOf(file) + " wait=" + (wait ? "yes" : "no"));
        // A pending transfer is reported as incomplete even with wait set; the fake does not block
        // here.
        if (overlapped->Internal == kStatusPending) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        *count = static_cast<DWORD>(overlapped->InternalHigh);
        if (overlapped->Internal != 0) {
            // A cancelled transfer must be distinguishable from one that failed in the device.
            SetLastError(overlapped->Internal == kStatusCancelled ? ERROR_OPERATION_ABORTED
                                                                  : ERROR_GEN_FAILURE);
            return FALSE;
        }
        return TRUE;
    }

    // The driver gives back what it held at once, as aborted.
    static BOOL WINAPI CancelIo(HANDLE file) {
        FakeDriver& d = *gDriver;
        if (!d.IsFake(file)) {
            return System().CancelIo(file);
        }
        d.Log("CancelIo " + d.NameOf(file));
        std::lock_guard lock(d.mutex_);
        FakeDriver::File& f = d.files_[file];
        if (f.pending != nullptr) {
            // Completing the transfer sets its event, so a caller that waits after the cancel is
            // released at once.
            d.Complete(f.pending, kStatusCancelled, 0);
            // The caller may drop its record once it is completed, so the pointer must not be
            // kept.
            f.pending = nullptr;
        }
        return TRUE;
    }

    static BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inLength,
                                       LPVOID out, DWORD outLength, LPDWORD returned,
                                       LPOVERLAPPED overlapped) {
        FakeDriver& d = *gDriver;
        if (!d.IsFake(device)) {
            return System().DeviceIoControl(device, code, in, inLength, out, outLength, returned,
                                            overlapped);
        }
        d.Log("DeviceIoControl " + d.NameOf(device) + " " + Hex(code) +
              " in=" + std::to_string(inLength) + (in ? "" : "(null)") + " out=" +
              std::to_string(outLength) + (out ? "" : "(null)") + " " + Record(overlapped));
        std::lock_guard lock(d.mutex_);
        // Only the probe can be made to fail; every other code succeeds.
        bool ok = code != 0x220004 || d.script.probeSucceeds;
        FakeDriver::File& f = d.files_[device];
        // The transfer held on this pipe is given back before the reset's own record is completed.
        if (code == 0x22002C && d.script.resetCompletes && f.pending != nullptr) {
            d.Complete(f.pending, kStatusCancelled, 0);
            f.pending = nullptr;
        }
        if (ok && out != nullptr) {
            std::memset(out, 0x09, outLength);
        }
        if (overlapped != nullptr) {
            // An overlapped call reports through its record and event, a synchronous one through
            // the returned count. A pipe reset has no output, so its count is 0.
            d.Complete(overlapped, ok ? 0 : kStatusDeviceError, ok ? outLength : 0);
        } else if (returned != nullptr) {
            *returned = ok ? outLength : 0;
        }
        if (!ok) {
            SetLastError(ERROR_GEN_FAILURE);
        }
        return ok ? TRUE : FALSE;
    }

    static HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset,
                                      BOOL initialState, LPCSTR name) {
        FakeDriver& d = *gDriver;
        d.Log(std::string("CreateEventA security=") + (security ? "yes" : "none") +
              " manual=" + (manualReset ? "yes" : "no") +
              " signalled=" + (initialState ? "yes" : "no") + " name=" + (name ? name : "none"));
        // Tested after the logging, so the failed attempt still shows in the record.
        if (d.script.failEvents) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // The event is real, so waits on it truly block until Complete sets it or the time runs
        // out.
        HANDLE event = System().CreateEventA(security, manualReset, initialState, name);
        std::lock_guard lock(d.mutex_);
        // Remembered so that later waits on it and its closing are logged; other handles pass
        // unrecorded.
        d.events_.insert(event);
        return event;
    }

    static DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
        FakeDriver& d = *gDriver;
        if (d.events_.count(handle) != 0) {
            d.Log("WaitForSingleObject event " + std::to_string(timeoutMs));
        }
        return System().WaitForSingleObject(handle, timeoutMs);
    }
};

// The table starts as a copy of the system's, so an entry not replaced below keeps working.
FakeDriver::FakeDriver() : table_(qx::os::win32::DefaultDeviceCalls()) {
    gDriver = this;
    table_.CreateFileA = FakeDriverCalls::CreateFileA;
    table_.CloseHandle = FakeDriverCalls::CloseHandle;
    table_.WriteFile = FakeDriverCalls::WriteFile;
    table_.ReadFile = FakeDriverCalls::ReadFile;
    table_.GetOverlappedResult = FakeDriverCalls::GetOverlappedResult;
    table_.CancelIo = FakeDriverCalls::CancelIo;
    table_.DeviceIoControl = FakeDriverCalls::DeviceIoControl;
    table_.CreateEventA = FakeDriverCalls::CreateEventA;
    table_.WaitForSingleObject = FakeDriverCalls::WaitForSingleObject;
    // The address of a member is handed out, so the object must stay where it is until the
    // destructor takes the table out again.
    qx::os::win32::SetDeviceCalls(&table_);
}

FakeDriver::~FakeDriver() {
    // The table goes first, because its functions use gDriver without testing it for null.
    qx::os::win32::SetDeviceCalls(nullptr);
    gDriver = nullptr;
}

std::vector<std::string> FakeDriver::Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeDriver::ClearCalls() {
    // Only the lines are dropped. Open handles, known events and pending transfers stay.
    std::lock_guard lock(mutex_);
    calls_.clear();
}

bool FakeDriver::HasPending(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Closing a handle removes its entry, so only transfers on handles still open are found.
    for (const auto& [handle, file] : files_) {
        if (file.name == name && file.pending != nullptr) {
            return true;
        }
    }
    return false;
}

void FakeDriver::Log(const std::string& line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(line);
}

std::string FakeDriver::NameOf(HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto file = files_.find(handle);
    return file != files_.end() ? file->second.name : "unknown";
}

bool FakeDriver::IsFake(HANDLE handle) {
    std::lock_guard lock(mutex_);
    return files_.count(handle) != 0;
}

// As the system completes an overlapped request: status and count in the record, its event set.
void FakeDriver::Complete(OVERLAPPED* overlapped, uint32_t status, DWORD count) {
    // Takes no lock: the callers already hold the mutex. Status and count are written before the
    // event is set, so a woken waiter finds both in place.
    overlapped->Internal = status;
    overlapped->InternalHigh = count;
    SetEvent(overlapped->hEvent);
}

}  // namespace qx::test
