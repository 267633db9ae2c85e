// The driver bridge's wire format: message header, kinds, statuses and device paths.
// Shared by the client (device handles) and by every server (emulator, USB bridge).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::os::bridge {

inline constexpr uint16_t kProtocolVersion = 1;
inline constexpr size_t kHeaderSize = 16;
inline constexpr uint32_t kMaxBody = 65536;
inline constexpr size_t kMaxDatagram = kHeaderSize + kMaxBody;

enum Kind : uint16_t {
    kOpen = 1,
    kWrite = 2,
    kRead = 3,
    kControl = 4,
    kCancel = 5,
    kOpened = 0x81,
    kComplete = 0x82,
};

// The Win32 error numbers a driver would give.
enum Status : uint32_t {
    kSuccess = 0,
    kNotFound = 2,
    kAccessDenied = 5,
    kDeviceError = 31,
    kSharingViolation = 32,
    kNotSupported = 50,
    kInvalidParameter = 87,
    kAborted = 995,
    kNotConnected = 1167,
};

// OPEN's access (a) and sharing (b) bits.
inline constexpr uint32_t kAccessRead = 1;
inline constexpr uint32_t kAccessWrite = 2;
inline constexpr uint32_t kShareRead = 1;
inline constexpr uint32_t kShareWrite = 2;

// Control codes the utility sends.
inline constexpr uint32_t kControlQueryInfo = 0x220004;
inline constexpr uint32_t kControlResetDevice = 0x220024;
inline constexpr uint32_t kControlResetPipe = 0x22002C;

struct Header {
    uint16_t kind = 0;
    uint16_t version = kProtocolVersion;
    uint32_t id = 0;
    uint32_t a = 0;
    uint32_t b = 0;
};

// One received datagram, split into header and body. The body points into the datagram.
struct Message {
    Header header;
    const uint8_t* body = nullptr;
    size_t bodyLength = 0;
};

enum class ParseResult { kOk, kTooShort, kBodyTooLong };

// Splits a datagram of length bytes. Checks only the sizes; kind and version are the
// receiver's to judge.
ParseResult ParseMessage(const uint8_t* data, size_t length, Message* out);

// Builds one datagram: the 16-byte header (little-endian) followed by the body.
std::vector<uint8_t> EncodeMessage(const Header& header, const void* body = nullptr,
                                   size_t bodyLength = 0);

// Writes the 16-byte header into out.
void EncodeHeader(const Header& header, uint8_t out[kHeaderSize]);

// A device path: \\.\NAME (control device, pipe empty) or \\.\NAME\PIPEnn.
struct DevicePath {
    std::string name;
    std::string pipe;
};

// NAME is 1 to 32 letters, digits, '-' and '_'.
bool IsValidDeviceName(std::string_view name);
// PIPE followed by two decimal digits.
bool IsValidPipeName(std::string_view pipe);
// False for any path that is not a bridge path.
bool ParseDevicePath(std::string_view path, DevicePath* out);

}  // namespace qx::os::bridge
