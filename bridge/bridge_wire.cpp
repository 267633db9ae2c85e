// Encoding and decoding of the driver bridge's messages and device paths.
#include "bridge/bridge_wire.h"

#include <cstring>

#include "bytes/little_endian.h"

namespace qx::os::bridge {

// Converts between datagrams and their header and body, and splits device paths into a device name
// and an optional pipe name. The header's fields sit at fixed offsets 0, 2, 4, 8 and 12, which
// ParseMessage and EncodeHeader must keep alike. Both parsers write to out only after their checks
// have passed.
ParseResult ParseMessage(const uint8_t* data, size_t length, Message* out) {
    if (data == nullptr || length < kHeaderSize) {
        return ParseResult::kTooShort;
    }
    // Cannot wrap, because the check above ensures length is at least 16. A 20-byte datagram has a
    // 4-byte body.
    if (length - kHeaderSize > kMaxBody) {
        return ParseResult::kBodyTooLong;
    }
    out->header.kind = ReadLe16(data);
    out->header.version = ReadLe16(data + 2);
    out->header.id = ReadLe32(data + 4);
    out->header.a = ReadLe32(data + 8);
    out->header.b = ReadLe32(data + 12);
    // Borrowed, not copied: data must outlive the use of out->body.
    out->body = data + kHeaderSize;
    out->bodyLength = length - kHeaderSize;
    return ParseResult::kOk;
}

void EncodeHeader(const Header& header, uint8_t out[kHeaderSize]) {
    WriteLe16(out, header.kind);
    WriteLe16(out + 2, header.version);
    WriteLe32(out + 4, header.id);
    WriteLe32(out + 8, header.a);
    WriteLe32(out + 12, header.b);
}

std::vector<uint8_t> EncodeMessage(const Header& header, const void* body, size_t bodyLength) {
    std::vector<uint8_t> datagram(kHeaderSize + bodyLength);
    EncodeHeader(header, datagram.data());
    // An empty body may come with a null pointer, which memcpy must not be given.
    if (bodyLength > 0) {
        std::memcpy(datagram.data() + kHeaderSize, body, bodyLength);
    }
    return datagram;
}

bool IsValidDeviceName(std::string_view name) {
    if (name.empty() || name.size() > 32) {
        return false;
    }
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool IsValidPipeName(std::string_view pipe) {
    // The size test comes first, so that indexes 4 and 5 exist.
    return pipe.size() == 6 && pipe.substr(0, 4) == "PIPE" && pipe[4] >= '0' && pipe[4] <= '9' &&
           pipe[5] >= '0' && pipe[5] <= '9';
}

bool ParseDevicePath(std::string_view path, DevicePath* out) {
    constexpr std::string_view kPrefix = "\\\\.\\";
    // substr shortens to what is there, so a path shorter than the prefix simply compares unequal.
    if (path.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    std::string_view rest = path.substr(kPrefix.size());
    std::string_view name = rest;
    std::string_view pipe;
    // For \\.\QXUSB-0\PIPE01 the split falls at index 7 of rest, giving QXUSB-0 and PIPE01. A
    // trailing or second backslash fails the pipe check; with no backslash, pipe stays empty.
    if (size_t slash = rest.find('\\'); slash != std::string_view::npos) {
        name = rest.substr(0, slash);
        pipe = rest.substr(slash + 1);
        if (!IsValidPipeName(pipe)) {
            return false;
        }
    }
    if (!IsValidDeviceName(name)) {
        return false;
    }
    out->name = std::string(name);
    out->pipe = std::string(pipe);
    return true;
}

}  // namespace qx::os::bridge
