// The test host: raw bridge transfers and the utility's side of the download exchange.
#include "tests/emulator/host.h"

#include <algorithm>

#include "bytes/hex_text.h"
#include "bytes/little_endian.h"
#include "emulator/md5.h"

namespace qx::test {

namespace {

// Plays the host's end of the bridge over three raw clients: writes go out on requests_, reads on
// replies_ and control codes on control_, and FromMessage flattens each answer into a Transfer. An
// absent message, or one that is not a completion, leaves the defaults of status 0xFFFFFFFF and
// count 0, so callers can judge a step by its count alone. Open has to come before any transfer.
// RunDownload chains the request builders into one exchange: prep, data writes, verify reply,
// flash.
Transfer FromMessage(const std::optional<Received>& message) {
    Transfer transfer;
    if (message && message->header.kind == wire::kComplete) {
        transfer.completed = true;
        transfer.status = message->header.a;
        transfer.count = message->header.b;
        transfer.bytes = message->body;
    }
    return transfer;
}

}  // namespace

// The first open that gives a non-zero status ends the chain, so the clients after it stay
// unopened.
bool Host::Open() {
    return control_.Open(path_, "") == 0 && requests_.Open(path_, "PIPE01") == 0 &&
           replies_.Open(path_, "PIPE00") == 0;
}

Transfer Host::Write(const std::vector<uint8_t>& bytes) {
    return Write(bytes.data(), bytes.size());
}

Transfer Host::Write(const uint8_t* bytes, size_t length) {
    return FromMessage(
        requests_.Call(wire::kWrite, NextId(), 0, 0, std::vector<uint8_t>(bytes, bytes + length)));
}

Transfer Host::Read(uint32_t length) {
    return FromMessage(replies_.Call(wire::kRead, NextId(), length, 0));
}

uint32_t Host::StartRead(uint32_t length) {
    uint32_t id = NextId();
    replies_.Send(wire::kRead, id, length, 0);
    return id;
}

// Takes the next message on client without comparing ids, so with several transfers pending the
// caller relies on their order.
Transfer Host::Wait(RawClient& client) {
    return FromMessage(client.Receive());
}

Transfer Host::Control(uint32_t code, uint32_t outputLength) {
    return FromMessage(control_.Call(wire::kControl, NextId(), code, outputLength));
}

std::vector<Received> Host::ResetPipe(RawClient& client) {
    uint32_t id = NextId();
    std::vector<Received> completions;
    if (!client.Send(wire::kControl, id, wire::kControlResetPipe, 0)) {
        return completions;
    }
    // Transfers the reset ends may complete before the reset itself, so messages are gathered
    // until one carries the reset's id. If Receive gives nothing first, the list ends without it.
    while (std::optional<Received> message = client.Receive()) {
        completions.push_back(*message);
        if (message->header.id == id) {
            break;
        }
    }
    return completions;
}

std::vector<uint8_t> PrepRequest(uint32_t imageLength) {
    std::vector<uint8_t> bytes = {12, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    // The image length goes in low byte first: 70000 is 0x11170 and becomes 70 11 01 00 in hex.
    qx::WriteLe32(bytes.data() + 8, imageLength);
    return bytes;
}

std::vector<uint8_t> FlashCommand(uint16_t argument) {
    return {8, 0, 0, 0, 5, 2, static_cast<uint8_t>(argument), static_cast<uint8_t>(argument >> 8)};
}

std::vector<uint8_t> VersionQuery() {
    return {8, 0, 0, 0, 2, 0, 3, 0};
}

std::vector<uint8_t> RestartRequest() {
    return {6, 0, 0, 0, 8, 0};
}

std::vector<std::vector<uint8_t>> DataWrites(const std::vector<uint8_t>& image) {
    const size_t n = image.size();
    std::vector<uint8_t> first(12, 0);
    // The length word covers header and image across all the writes, not just this one: a
    // 70000-byte image gives 70012.
    qx::WriteLe32(first.data() + 0, static_cast<uint32_t>(n + 12));
    first[4] = 5;
    first[5] = 1;
    qx::WriteLe32(first.data() + 8, static_cast<uint32_t>(n));
    // 59988 image bytes and the 12-byte header fill a write of 60000. An image of 70000 then
    // leaves 10012 bytes for a second write, and an empty image sends the header alone.
    size_t sent = std::min<size_t>(n, 59988);
    first.insert(first.end(), image.begin(), image.begin() + sent);
    std::vector<std::vector<uint8_t>> writes = {first};
    while (sent < n) {
        size_t chunk = std::min<size_t>(n - sent, 60000);
        writes.emplace_back(image.begin() + sent, image.begin() + sent + chunk);
        sent += chunk;
    }
    return writes;
}

std::vector<uint8_t> MakeImage(uint32_t length, uint32_t type,
                               std::optional<qx::emu::Version> version) {
    std::vector<uint8_t> image(length);
    for (uint32_t i = 0; i < length; ++i) {
        // i * 131 repeats every 256 bytes; adding i >> 9 shifts the pattern every 512 bytes, so
        // neighbouring blocks differ, and type makes images of different types differ.
        image[i] = static_cast<uint8_t>(i * 131 + (i >> 9) + type);
    }
    if (version && length >= 16) {
        const char magic[] = "QXFW";
        std::copy(magic, magic + 4, image.begin());
        // Version 1.22.3 becomes 0x01160300; the low byte stays zero.
        uint32_t word = static_cast<uint32_t>(version->major) << 24 |
                        static_cast<uint32_t>(version->minor & 0xFF) << 16 |
                        static_cast<uint32_t>(version->build & 0xFF) << 8;
        qx::WriteLe32(image.data() + 4, word);
        qx::WriteLe32(image.data() + 8, type);
        qx::WriteLe32(image.data() + 12, length - 16);
    }
    return image;
}

std::string Md5Hex(const std::vector<uint8_t>& bytes) {
    qx::emu::Md5Bytes md5 = qx::emu::Md5Of(bytes.data(), bytes.size());
    return qx::HexText(md5.data(), md5.size());
}

Download RunDownload(Host& host, const std::vector<uint8_t>& image, uint16_t type) {
    Download d;
    d.prepWrite = host.Write(PrepRequest(static_cast<uint32_t>(image.size())));
    if (d.prepWrite.count != 12) {
        return d;
    }
    d.prepReply = host.Read(8);
    // The count is tested first, so a read that never completed, with no bytes, does not reach
    // bytes[6].
    if (d.prepReply.count != 8 || d.prepReply.bytes[6] != 0) {
        return d;
    }
    for (const std::vector<uint8_t>& write : DataWrites(image)) {
        d.dataWrites.push_back(host.Write(write));
        if (d.dataWrites.back().count != write.size()) {
            return d;
        }
    }
    d.verifyReply = host.Read(22);
    if (d.verifyReply.count == 22) {
        qx::emu::Md5Bytes md5 = qx::emu::Md5Of(image.data(), image.size());
        // The 16-byte digest follows a 6-byte prefix, which makes up the 22 bytes asked for.
        d.digestMatched = std::equal(md5.begin(), md5.end(), d.verifyReply.bytes.begin() + 6);
    }
    // A wrong or absent digest does not end the exchange: the flash command still goes out, with
    // argument 0 in place of type.
    d.flashWrite = host.Write(FlashCommand(d.digestMatched ? type : 0));
    if (d.flashWrite.count == 8) {
        d.flashReply = host.Read(8);
    }
    return d;
}

}  // namespace qx::test
