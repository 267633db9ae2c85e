// What a bridge server does with one received datagram: the protocol's rules for opens,
// requests, resets and malformed messages, as a pure decision the server then carries out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "bridge/bridge_wire.h"

namespace qx::os::bridge {

// What the server knows of the connection the datagram came on.
struct ConnectionView {
    bool sawOpen = false;
    bool isControl = false;
    // True when id belongs to a request of this connection still pending.
    std::function<bool(uint32_t id)> isPending;
};

enum class Verdict {
    kClose,    // no usable id: the connection ends
    kReject,   // COMPLETE with status, nothing else happens
    kOpen,     // the first OPEN: the device decides
    kRequest,  // WRITE, READ or CONTROL for the device
    kReset,    // a pipe reset or a CANCEL: abort the others, then complete it
};

struct Judgement {
    Verdict verdict = Verdict::kClose;
    uint32_t status = 0;  // kReject
    Message message;      // valid unless kClose
    uint32_t asked = 0;   // kRequest: the body's length (WRITE) or the bytes asked
};

// length is the datagram's full length; data holds its first min(length, kMaxDatagram) bytes.
Judgement JudgeMessage(const uint8_t* data, size_t length, const ConnectionView& connection);

// The pipe name an OPEN asks for; names that cannot be a pipe come back printable (at most 32
// characters of visible ASCII) for logs, and are then not valid pipe names.
std::string OpenedPipeName(const Message& open);

}  // namespace qx::os::bridge
