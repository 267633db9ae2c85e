// Test support: every pipe transfer asked for while a TransferLog lives, with the time-out it
// was given, so a test checks each time-out exactly without waiting it out.
#pragma once
#include <cstdint>
#include <mutex>
#include <ostream>
#include <vector>

#include "device/usb_pipe.h"

namespace qx::test {

// One transfer as asked for: direction, length and time-out.
struct AskedTransfer {
    bool write;
    uint32_t length;
    uint32_t timeoutMs;
    bool operator==(const AskedTransfer&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const AskedTransfer& t) {
    return out << (t.write ? "write " : "read ") << t.length << " bytes, " << t.timeoutMs << " ms";
}

inline AskedTransfer AskedWrite(uint32_t length, uint32_t timeoutMs) {
    return {true, length, timeoutMs};
}
inline AskedTransfer AskedRead(uint32_t length, uint32_t timeoutMs) {
    return {false, length, timeoutMs};
}

// Watches the transfers of every thread (a flash job's too) from construction to destruction.
// One at a time.
class TransferLog {
  public:
    TransferLog() {
        std::lock_guard lock(Mutex());
        Asked().clear();
        SetUsbTransferWatch(&Note);
    }
    ~TransferLog() { SetUsbTransferWatch(nullptr); }
    TransferLog(const TransferLog&) = delete;
    TransferLog& operator=(const TransferLog&) = delete;

    std::vector<AskedTransfer> Transfers() const {
        std::lock_guard lock(Mutex());
        return Asked();
    }

  private:
    static void Note(bool write, uint32_t length, uint32_t timeoutMs) {
        std::lock_guard lock(Mutex());
        Asked().push_back({write, length, timeoutMs});
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<AskedTransfer>& Asked() {
        static std::vector<AskedTransfer> asked;
        return asked;
    }
};

}  // namespace qx::test
