// The requests the receiver takes on its request pipe, parsed and checked one write at a time.
// Every field is checked; what is wrong is said in one line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::emu {

// The first write of an image's data message is at most this long, header included, and so is
// every further write.
inline constexpr uint32_t kMaxDataWrite = 60000;
inline constexpr uint32_t kDataHeaderSize = 12;
// The largest image the receiver takes (its flash size).
inline constexpr uint32_t kMaxImageBytes = 32u * 1024 * 1024;

enum class RequestKind { kVersionQuery, kRestart, kPrep, kDataHeader, kFlash, kUnknown };

struct HostRequest {
    RequestKind kind = RequestKind::kUnknown;
    uint32_t lengthWord = 0;   // bytes 0-3
    uint8_t command = 0;       // byte 4
    uint8_t subCommand = 0;    // byte 5
    uint16_t argument = 0;     // bytes 6-7
    uint32_t imageLength = 0;  // prep and data message: bytes 8-11
    // Empty when the request is well formed; else what is wrong with it.
    std::string problem;
};

// Parses one write that starts a request (not a continuation of a data message). A data
// message header is checked on its own; that it matches the prep request is the caller's.
HostRequest ParseHostRequest(const uint8_t* data, size_t length);

const char* RequestName(RequestKind kind);

}  // namespace qx::emu
