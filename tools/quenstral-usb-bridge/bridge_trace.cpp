// Trace lines of the USB bridge.
#include "tools/quenstral-usb-bridge/bridge_trace.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/os/time.h"
#include "tools/quenstral-usb-bridge/pipe_map.h"

namespace qx::usbbridge {

namespace {

// Turns each traced operation into one JSON line and writes it to the trace file. One mutex covers
// opening the file, setting the start time and writing, so lines from several threads do not mix.
// Add drops entries until Open has succeeded.
constexpr size_t kHexBytes = 64;

std::string Hex(const uint8_t* data, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    // Stops after 64 bytes: a 512-byte transfer gives 128 digits.
    for (size_t i = 0; i < std::min(length, kHexBytes); ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::string TraceLine(const TraceEntry& entry, uint32_t ms) {
    nlohmann::ordered_json line;
    line["ms"] = ms;
    line["handle"] = entry.handle;
    line["op"] = entry.op;
    if (entry.endpoint) {
        line["endpoint"] = EndpointText(*entry.endpoint);
    }
    for (auto [name, value] :
         {std::pair{"code", entry.code}, std::pair{"length", entry.length},
          std::pair{"count", entry.count}, std::pair{"status", entry.status}}) {
        // Tests whether the value is present, not whether it is zero: a count of 0 is written, an
        // unset one has no field.
        if (value) {
            line[name] = *value;
        }
    }
    if (entry.data != nullptr && entry.dataLength != 0) {
        line["hex"] = Hex(entry.data, entry.dataLength);
    }
    return line.dump();
}

bool BridgeTrace::Open(const std::string& path, std::string* error) {
    std::lock_guard lock(mutex_);
    std::string why;
    if (!file_.Create(path, &why)) {
        *error = "cannot write the trace file " + path + ": " + why;
        return false;
    }
    startMs_ = qx::os::TickCount();
    return true;
}

void BridgeTrace::Add(const TraceEntry& entry) {
    std::lock_guard lock(mutex_);
    if (!file_.IsOpen()) {
        return;
    }
    // The unsigned difference stays right when the 32-bit tick count wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms.
    std::string line = TraceLine(entry, qx::os::TickCount() - startMs_) + '\n';
    file_.Write(line.data(), line.size());
}

}  // namespace qx::usbbridge
