// A bulk URB as the emulated receiver carries it out, and how it ended as usbfs reports it.
#pragma once
#include <cstdint>
#include <vector>

namespace qx::test::usbmock {

// serial names one URB for as long as anyone holds it: a client reuses URB memory.
struct UrbJob {
    uint64_t serial = 0;
    std::vector<uint8_t> out;  // OUT: the bytes sent
    uint32_t inLength = 0;     // IN: the room in the URB's buffer
};

struct UrbOutcome {
    uint64_t serial = 0;
    int status = 0;  // 0 or a negative errno: -EPIPE a stall, -ENODEV the device gone ...
    uint32_t actual = 0;
    std::vector<uint8_t> in;  // IN: the bytes received, actual of them
};

}  // namespace qx::test::usbmock
