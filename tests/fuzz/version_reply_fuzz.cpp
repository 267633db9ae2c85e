// The version query against a scripted receiver whose reply is any bytes: QueryVersions must
// return the reply read's count and fill the record from exactly the bytes that arrived, or
// leave it untouched when the request write returned 0.
//
// The read pipe's script begins with the open's drain finding nothing (its read completes as
// aborted), so the query's own read has id 2.
//
// Input: a mode byte (bit 0: the reply datagram is the rest of the input as it stands; else a
// completion for the read with a 4-byte status, a 4-byte count unless bit 1 takes the body's
// length, and the rest as its body; bits 2-3: the request write's completion), then its bytes.
#include <cstdint>
#include <vector>

#include "bridge/bridge_wire.h"
#include "bytes/little_endian.h"
#include "device/usb_device.h"
#include "tests/fuzz/scripted_peers.h"

namespace {

namespace wire = qx::os::bridge;
using qx::test::fuzz::Datagram;

constexpr uint32_t kReplyOffsets[6] = {8, 12, 16, 40, 44, 48};
// The read pipe's requests: the drain's read, then the query's.
constexpr uint32_t kDrainReadId = 1;
constexpr uint32_t kQueryReadId = 2;

struct WriteAnswer {
    uint32_t status;
    uint32_t count;
};
constexpr WriteAnswer kWriteAnswers[4] = {{0, 8}, {0, 0}, {31, 3}, {0, 9}};

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// The bytes of the reply as the client must take them: those of a well-formed completion of
// the read (id 2, body as long as its count, at most 72), and none otherwise.
bool ReplyBytes(const Datagram& datagram, std::vector<uint8_t>* bytes) {
    wire::Message message;
    if (wire::ParseMessage(datagram.data(), datagram.size(), &message) != wire::ParseResult::kOk ||
        message.header.kind != wire::kComplete ||
        message.header.version != wire::kProtocolVersion || message.header.id != kQueryReadId ||
        message.bodyLength != message.header.b || message.header.b > VERSION_REPLY_SIZE) {
        return false;
    }
    bytes->assign(message.body, message.body + message.bodyLength);
    return true;
}

uint16_t Low16At(const std::vector<uint8_t>& reply, uint32_t offset) {
    uint8_t word[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 4 && offset + i < reply.size(); ++i) {
        word[i] = reply[offset + i];
    }
    return static_cast<uint16_t>(qx::ReadLe32(word));
}

void CheckRecord(const DeviceVersions& record, const std::vector<uint8_t>& reply) {
    const uint16_t fields[6] = {record.receiver.major,      record.receiver.minor,
                                record.receiver.build,      record.remoteControl.major,
                                record.remoteControl.minor, record.remoteControl.build};
    for (int i = 0; i < 6; ++i) {
        Require(fields[i] == Low16At(reply, kReplyOffsets[i]));
    }
}

Datagram ReplyDatagram(uint8_t mode, qx::test::fuzz::InputReader& input) {
    if (mode & 1) {
        return input.Rest();
    }
    const uint32_t status = input.Le32();
    uint32_t count = (mode & 2) ? 0 : input.Le32();
    std::vector<uint8_t> body = input.Rest();
    if (mode & 2) {
        count = static_cast<uint32_t>(body.size());
    }
    return qx::test::fuzz::Message(wire::kComplete, kQueryReadId, status, count, body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qx::test::fuzz::ScriptedPeers::Install();
    qx::test::fuzz::InputReader input(data, size);
    const uint8_t mode = input.Byte();
    const WriteAnswer write = kWriteAnswers[(mode >> 2) & 3];
    const Datagram reply = ReplyDatagram(mode, input);
    // The device opens the control device (probe answered), then PIPE01, then PIPE00.
    qx::test::fuzz::ScriptedPeers::Queue(
        {qx::test::fuzz::Opened(), qx::test::fuzz::Message(wire::kComplete, 1, 0, 0)});
    qx::test::fuzz::ScriptedPeers::Queue(
        {qx::test::fuzz::Opened(),
         qx::test::fuzz::Message(wire::kComplete, 1, write.status, write.count)});
    qx::test::fuzz::ScriptedPeers::Queue(
        {qx::test::fuzz::Opened(),
         qx::test::fuzz::Message(wire::kComplete, kDrainReadId, wire::kAborted, 0), reply});
    {
        UsbDevice device;
        Require(device.Open() == 1);
        DeviceVersions record{{9, 9, 9}, {8, 8, 8}};
        const int32_t result = device.QueryVersions(&record);
        // A write completion past the 8 bytes offered fails the write: it moved nothing.
        const uint32_t written = write.count <= 8 ? write.count : 0;
        if (written == 0) {
            Require(result == 0);
            Require(record.receiver == (FirmwareVersion{9, 9, 9}));
            Require(record.remoteControl == (FirmwareVersion{8, 8, 8}));
        } else {
            std::vector<uint8_t> bytes;
            const bool wellFormed = ReplyBytes(reply, &bytes);
            Require(result == (wellFormed ? static_cast<int32_t>(bytes.size()) : 0));
            CheckRecord(record, bytes);
        }
        device.Close();
    }
    qx::test::fuzz::ScriptedPeers::Reset();
    return 0;
}
