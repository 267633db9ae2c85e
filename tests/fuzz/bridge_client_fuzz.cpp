// Every bridge message as the client parses it: the open answer and the completions of
// writes, reads, device controls and cancels, as datagrams of any bytes fed to one client
// connection while it runs a few operations on it.
//
// Input: a byte choosing the path and flags, a byte with the number of operations (up to 8),
// one byte per operation, then the datagrams, each a 2-byte little-endian length and its bytes.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/os/device_io.h"
#include "tests/fuzz/scripted_peers.h"

namespace {

using qx::os::DeviceHandle;
using qx::os::Transfer;

constexpr uint32_t kLengths[] = {0, 1, 8, 22, 72, 256, 1024, 65537};
constexpr uint32_t kCodes[] = {0x220004, 0x220024, 0x22002C, 0x123456};

// One transfer with a buffer of exactly its length, so that any byte past it is caught.
struct Slot {
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t length = 0;
    bool read = false;
    std::unique_ptr<Transfer> transfer;
};

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// What the client promises of every transfer record, whatever came over the wire.
void CheckSlots(const std::vector<Slot>& slots) {
    for (const Slot& slot : slots) {
        if (slot.transfer && slot.transfer->IsComplete()) {
            Require(slot.transfer->IsStarted());
            Require(!slot.read || slot.transfer->Count() <= slot.length);
        }
    }
}

void Start(DeviceHandle& handle, std::vector<Slot>& slots, bool read, uint32_t length) {
    Slot slot;
    slot.buffer.reset(new uint8_t[length]());
    slot.length = length;
    slot.read = read;
    slot.transfer = std::make_unique<Transfer>();
    if (slot.transfer->CreateEvent()) {
        read ? qx::os::StartRead(handle, slot.buffer.get(), length, slot.transfer.get())
             : qx::os::StartWrite(handle, slot.buffer.get(), length, slot.transfer.get());
    }
    slots.push_back(std::move(slot));
}

void Control(DeviceHandle& handle, uint8_t op) {
    const uint32_t outLength = kLengths[(op >> 3) & 7] % 65537;
    std::unique_ptr<uint8_t[]> out(new uint8_t[outLength]());
    uint8_t in[4] = {1, 2, 3, 4};
    uint32_t returned = 0;
    if (qx::os::DeviceControl(handle, kCodes[op >> 6], in, sizeof in, out.get(), outLength,
                              &returned)) {
        Require(returned <= outLength);
    }
}

void Run(DeviceHandle& handle, std::vector<Slot>& slots, uint8_t op) {
    const uint32_t length = kLengths[(op >> 3) & 7];
    switch (op & 7) {
        case 0:
        case 1:
            Start(handle, slots, (op & 7) == 0, length);
            break;
        case 2:
            if (!slots.empty() && slots.back().transfer) {
                qx::os::WaitForTransfer(*slots.back().transfer, 0);
            }
            break;
        case 3:
            Control(handle, op);
            break;
        case 4:
            qx::os::CancelTransfers(handle);
            break;
        case 5:
            // A record given up while pending: its buffer goes with it.
            if (!slots.empty()) {
                slots.back().transfer.reset();
                slots.back().buffer.reset();
            }
            break;
        case 6:
            for (Slot& slot : slots) {
                if (slot.transfer) {
                    qx::os::WaitForTransfer(*slot.transfer, 0);
                }
            }
            break;
        default:
            handle.Close();
            break;
    }
    CheckSlots(slots);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qx::test::fuzz::ScriptedPeers::Install();
    qx::test::fuzz::InputReader input(data, size);
    const uint8_t choice = input.Byte();
    std::vector<uint8_t> ops = input.Bytes(input.Byte() % 9);
    qx::test::fuzz::Script script;
    while (!input.AtEnd()) {
        script.push_back(input.Bytes(input.Le16()));
    }
    qx::test::fuzz::ScriptedPeers::Queue(std::move(script));
    const bool pipe = (choice & 1) != 0;
    const uint32_t flags = (choice & 2) != 0 ? qx::os::kOpenOverlapped : qx::os::kOpenNoFlags;
    {
        std::vector<Slot> slots;
        DeviceHandle handle = qx::os::OpenDevice(
            pipe ? "\\\\.\\QXUSB-0\\PIPE00" : "\\\\.\\QXUSB-0",
            qx::os::kAccessRead | qx::os::kAccessWrite,
            pipe ? qx::os::kShareRead | qx::os::kShareWrite : qx::os::kShareNone, flags);
        for (uint8_t op : ops) {
            if (handle.IsValid()) {
                Run(handle, slots, op);
            }
        }
        // The handle goes first: the records it may still hold stay valid until then.
        handle.Close();
    }
    qx::test::fuzz::ScriptedPeers::Reset();
    return 0;
}
