// A test host for the emulator: the control device and both pipes opened with raw bridge
// clients, and the download exchange done the way the utility does it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "tests/platform/os/bridge_raw_client.h"

namespace qx::test {

// A transfer's completion as the host sees it.
struct Transfer {
    uint32_t status = 0xFFFFFFFF;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
    bool completed = false;
};

class Host {
  public:
    explicit Host(std::string socketPath) : path_(std::move(socketPath)) {}

    // Opens control, PIPE01 and PIPE00; OPENED statuses in that order.
    bool Open();
    RawClient& Control() { return control_; }
    RawClient& Requests() { return requests_; }
    RawClient& Replies() { return replies_; }

    Transfer Write(const std::vector<uint8_t>& bytes);
    Transfer Write(const uint8_t* bytes, size_t length);
    Transfer Read(uint32_t length);
    // Starts a read and leaves it pending; its id.
    uint32_t StartRead(uint32_t length);
    Transfer Wait(RawClient& client);
    Transfer Control(uint32_t code, uint32_t outputLength);
    // A pipe reset on client: the completions that arrive, in order, the reset's last.
    std::vector<Received> ResetPipe(RawClient& client);

    uint32_t NextId() { return ++id_; }

  private:
    std::string path_;
    RawClient control_;
    RawClient requests_;
    RawClient replies_;
    uint32_t id_ = 0;
};

// The requests and the data writes, byte for byte as the utility sends them.
std::vector<uint8_t> PrepRequest(uint32_t imageLength);
std::vector<uint8_t> FlashCommand(uint16_t argument);
std::vector<uint8_t> VersionQuery();
std::vector<uint8_t> RestartRequest();
// The data message split into writes: header and up to 59,988 bytes, then up to 60,000.
std::vector<std::vector<uint8_t>> DataWrites(const std::vector<uint8_t>& image);

// An image of length bytes; with a version, it starts with a "QXFW" header.
std::vector<uint8_t> MakeImage(uint32_t length, uint32_t type,
                               std::optional<qx::emu::Version> version = std::nullopt);
std::string Md5Hex(const std::vector<uint8_t>& bytes);

// What one exchange came to, step by step.
struct Download {
    Transfer prepWrite, prepReply;
    std::vector<Transfer> dataWrites;
    Transfer verifyReply, flashWrite, flashReply;
    bool digestMatched = false;
};

// The whole exchange for one image, stopping where the utility would stop.
Download RunDownload(Host& host, const std::vector<uint8_t>& image, uint16_t type);

}  // namespace qx::test
