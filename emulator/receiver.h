// The receiver's side of the request pipe, without transport or timing: which request a write
// is, the download exchange's state, and the replies it produces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/md5.h"
#include "emulator/request.h"
#include "emulator/version.h"

namespace qx::emu {

// Reply status bytes (byte 6 of the prep and flash replies).
enum ReplyStatus : uint8_t {
    kReplyOk = 0,
    kReplyMalformed = 1,      // the request failed a check
    kReplyOutOfSequence = 2,  // not expected now (no verified image, programming under way)
    kReplyProgramFailed = 3,  // programming failed
    kReplyNoRemote = 4,       // a remote control image, and no remote control to take it
    kReplyRefused = 5,        // refused by an injected fault
};

// An image that passed its checks and that the flash command asks to program.
struct ImageToProgram {
    uint32_t type = 0;  // the flash command's argument
    uint32_t length = 0;
    Md5Bytes md5{};
    // From a "QXFW" header at the start of the image.
    std::optional<Version> headerVersion;
    std::optional<uint32_t> headerType;
};

// What one write on the request pipe did.
struct WriteEffect {
    RequestKind kind = RequestKind::kUnknown;  // kDataHeader also for the data that follows
    uint32_t dataWrite = 0;                    // data writes: 1 for the first of an image
    uint32_t dataBytes = 0;                    // image bytes this write carried
    std::string problem;                       // why it was refused; empty when it was taken
    std::vector<uint8_t> reply;                // to queue on the reply pipe; empty: none
    bool verified = false;                     // this write completed the image
    std::optional<ImageToProgram> program;
};

class Receiver {
  public:
    enum class Phase { kIdle, kPrepared, kReceiving, kVerified, kProgramming };

    // What the next write would be (and for data, which data write), changing nothing.
    RequestKind Peek(const uint8_t* data, size_t length, uint32_t* dataWrite) const;
    // Whether a write of length bytes would complete the image being received (and so be
    // followed by the digest of all of it).
    bool CompletesImage(size_t length) const;
    WriteEffect Write(const uint8_t* data, size_t length);

    // Ends programming; the flash reply with status.
    std::vector<uint8_t> FinishProgramming(uint8_t status);
    // Drops a half-received or unprogrammed image (reset, unplug, fault, host gone).
    void Abandon();
    Phase CurrentPhase() const { return phase_; }

    // While an image is being received: where its next data write's bytes belong, so that a
    // write received there is taken without a copy (Write with data pointing at it). Empty
    // otherwise. The memory stays valid until the receiver takes its next write: only a data
    // message's first write may give the image more room, and it is never received there.
    std::pair<uint8_t*, size_t> NextDataArea();

  private:
    WriteEffect Prep(const HostRequest& request);
    WriteEffect DataHeader(const HostRequest& request, const uint8_t* data, size_t length);
    WriteEffect DataMore(const uint8_t* data, size_t length);
    WriteEffect Flash(const HostRequest& request);
    void TakeImageBytes(const uint8_t* data, size_t length, WriteEffect* effect);

    Phase phase_ = Phase::kIdle;
    uint32_t imageLength_ = 0;
    uint32_t received_ = 0;
    uint32_t dataWrites_ = 0;
    // The image as it arrives (received_ bytes of imageRoom_); digested once whole, so a data
    // write costs at most its copy. It keeps its room (at most kMaxImageBytes) between images.
    std::unique_ptr<uint8_t[]> image_;
    uint32_t imageRoom_ = 0;
    Md5Bytes digest_{};
    uint8_t head_[16] = {};  // the image's first bytes, for its "QXFW" header
};

// The replies' fixed forms.
std::vector<uint8_t> StatusReply(uint8_t subCommand, uint8_t status);
std::vector<uint8_t> VerifyReply(const Md5Bytes& md5);

}  // namespace qx::emu
