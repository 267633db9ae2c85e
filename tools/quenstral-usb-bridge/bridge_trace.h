// The bridge's trace file: one JSON object a line for every open, close, transfer, device
// control, reset and cancel, written as each completes (the emulator's trace fields, plus
// the USB endpoint).
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/os/private_file.h"

namespace qx::usbbridge {

struct TraceEntry {
    std::string handle;  // "control", "PIPE00", ...
    std::string op;      // open, close, write, read, control, reset, cancel
    std::optional<uint32_t> code;
    std::optional<uint8_t> endpoint;
    std::optional<uint32_t> length;  // bytes asked or offered
    std::optional<uint32_t> count;   // bytes moved
    std::optional<uint32_t> status;
    const uint8_t* data = nullptr;  // the bytes moved; the first 64 go into the line as hex
    size_t dataLength = 0;
};

// The entry as one JSON object without a line end; ms is the time since the trace began.
std::string TraceLine(const TraceEntry& entry, uint32_t ms);

class BridgeTrace {
  public:
    // Opens (truncates) path as a file for its user alone: a symbolic link, another user's
    // file or anything but a regular file is refused. Without a successful Open, Add does
    // nothing.
    bool Open(const std::string& path, std::string* error);
    void Add(const TraceEntry& entry);

  private:
    std::mutex mutex_;
    qx::os::PrivateFile file_;
    uint32_t startMs_ = 0;
};

}  // namespace qx::usbbridge
