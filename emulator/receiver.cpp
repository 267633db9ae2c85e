// The download exchange on the receiver's side: prep, data message, verify reply, flash.
#include "emulator/receiver.h"

#include "bridge/bridge_wire.h"
#include "bytes/little_endian.h"

#include <algorithm>
#include <cstring>

namespace qx::emu {

namespace {

// Keeps the state of one download at a time and answers each write with a WriteEffect for the
// caller to act on. Write goes by the phase first: while an image is being received the bytes are
// image data, otherwise they are parsed as a request. A good exchange runs from prep through the
// data message to the verify reply, then the flash command, and ends when the caller reports the
// outcome through FinishProgramming. There is no lock here, so calls must not overlap.
constexpr uint32_t kFirmwareHeaderSize = 16;

WriteEffect Effect(RequestKind kind, std::string problem) {
    WriteEffect effect;
    effect.kind = kind;
    effect.problem = std::move(problem);
    return effect;
}

}  // namespace

std::vector<uint8_t> StatusReply(uint8_t subCommand, uint8_t status) {
    return {8, 0, 0, 0, 5, subCommand, status, 0};
}

std::vector<uint8_t> VerifyReply(const Md5Bytes& md5) {
    std::vector<uint8_t> reply(22, 0);
    reply[0] = 22;
    reply[4] = 5;
    reply[5] = 1;
    std::copy(md5.begin(), md5.end(), reply.begin() + 6);
    return reply;
}

// While receiving, the bytes are not looked at, so image data that happens to resemble a request
// still counts as data.
RequestKind Receiver::Peek(const uint8_t* data, size_t length, uint32_t* dataWrite) const {
    if (phase_ == Phase::kReceiving) {
        *dataWrite = dataWrites_ + 1;
        return RequestKind::kDataHeader;
    }
    RequestKind kind = ParseHostRequest(data, length).kind;
    *dataWrite = kind == RequestKind::kDataHeader ? 1 : 0;
    return kind;
}

// The subtraction cannot wrap, because received_ stays at or below imageLength_ while receiving.
bool Receiver::CompletesImage(size_t length) const {
    return phase_ == Phase::kReceiving && length == imageLength_ - received_;
}

WriteEffect Receiver::Write(const uint8_t* data, size_t length) {
    if (phase_ == Phase::kReceiving) {
        return DataMore(data, length);
    }
    HostRequest request = ParseHostRequest(data, length);
    switch (request.kind) {
        case RequestKind::kPrep:
            return Prep(request);
        case RequestKind::kDataHeader:
            return DataHeader(request, data, length);
        case RequestKind::kFlash:
            return Flash(request);
        default:
            return Effect(request.kind, request.problem);
    }
}

// Accepted in any phase it can reach except programming, so a new prep replaces an announced or
// verified image. A malformed prep leaves the phase and the earlier length alone.
WriteEffect Receiver::Prep(const HostRequest& request) {
    WriteEffect effect = Effect(RequestKind::kPrep, request.problem);
    if (!request.problem.empty()) {
        effect.reply = StatusReply(0, kReplyMalformed);
        return effect;
    }
    if (phase_ == Phase::kProgramming) {
        effect.problem = "prep request while an image is being programmed";
        effect.reply = StatusReply(0, kReplyOutOfSequence);
        return effect;
    }
    phase_ = Phase::kPrepared;
    imageLength_ = request.imageLength;
    effect.reply = StatusReply(0, kReplyOk);
    return effect;
}

WriteEffect Receiver::DataHeader(const HostRequest& request, const uint8_t* data, size_t length) {
    if (phase_ != Phase::kPrepared) {
        return Effect(RequestKind::kDataHeader, "data message without a prep request before it");
    }
    std::string problem = request.problem;
    if (problem.empty() && request.imageLength != imageLength_) {
        problem = "data message for an image of " + std::to_string(request.imageLength) +
                  " bytes, the prep request announced " + std::to_string(imageLength_);
    }
    // A bad header ends the exchange without a reply, and the host has to begin again with a prep
    // request.
    if (!problem.empty()) {
        Abandon();
        return Effect(RequestKind::kDataHeader, problem);
    }
    phase_ = Phase::kReceiving;
    received_ = 0;
    dataWrites_ = 0;
    // Room for the whole image at once: no copying as it grows, and the pages stay mapped
    // from one image to the next.
    if (imageRoom_ < imageLength_) {
        // The new bytes are left uninitialised, which works because the digest is taken only once
        // all imageLength_ bytes have been written.
        image_ = std::make_unique_for_overwrite<uint8_t[]>(imageLength_);
        imageRoom_ = imageLength_;
    }
    // Clears the previous image's start, which an image shorter than 16 bytes would not overwrite
    // in full.
    std::memset(head_, 0, sizeof(head_));
    WriteEffect effect;
    effect.kind = RequestKind::kDataHeader;
    TakeImageBytes(data + kDataHeaderSize, length - kDataHeaderSize, &effect);
    return effect;
}

WriteEffect Receiver::DataMore(const uint8_t* data, size_t length) {
    if (length > kMaxDataWrite) {
        Abandon();
        return Effect(RequestKind::kDataHeader, "data write of " + std::to_string(length) +
                                                    " bytes is over " +
                                                    std::to_string(kMaxDataWrite));
    }
    if (length > imageLength_ - received_) {
        // The text is built before Abandon, which sets the counters it quotes to 0.
        std::string problem = "data write of " + std::to_string(length) +
                              " bytes runs past the image's end: " + std::to_string(received_) +
                              " of " + std::to_string(imageLength_) + " bytes were in";
        Abandon();
        return Effect(RequestKind::kDataHeader, problem);
    }
    WriteEffect effect;
    effect.kind = RequestKind::kDataHeader;
    TakeImageBytes(data, length, &effect);
    return effect;
}

// Does no bounds check of its own: the bytes must fit in what is left of the image.
void Receiver::TakeImageBytes(const uint8_t* data, size_t length, WriteEffect* effect) {
    if (received_ < sizeof(head_)) {
        // The first 16 bytes may come in several writes: after one of 10 bytes, a write of 100
        // adds only min(100, 6) = 6 here.
        size_t take = std::min(length, sizeof(head_) - received_);
        std::memcpy(head_ + received_, data, take);
    }
    // A write received in place (NextDataArea) is there already.
    if (data != image_.get() + received_) {
        // memmove, since the source may lie in the same buffer and overlap the destination.
        std::memmove(image_.get() + received_, data, length);
    }
    // Advanced only after both copies, which use the old value as their offset.
    received_ += static_cast<uint32_t>(length);
    effect->dataWrite = ++dataWrites_;
    effect->dataBytes = static_cast<uint32_t>(length);
    if (received_ == imageLength_) {
        digest_ = Md5Of(image_.get(), received_);
        phase_ = Phase::kVerified;
        effect->verified = true;
        effect->reply = VerifyReply(digest_);
    }
}

WriteEffect Receiver::Flash(const HostRequest& request) {
    WriteEffect effect = Effect(RequestKind::kFlash, request.problem);
    if (!request.problem.empty()) {
        effect.reply = StatusReply(2, kReplyMalformed);
        return effect;
    }
    if (phase_ != Phase::kVerified) {
        effect.problem = "flash command without a received image";
        effect.reply = StatusReply(2, kReplyOutOfSequence);
        return effect;
    }
    if (request.argument == 0) {
        // The host found the image wrong: it is dropped and nothing is programmed.
        Abandon();
        effect.reply = StatusReply(2, kReplyOk);
        return effect;
    }
    ImageToProgram image;
    image.type = request.argument;
    image.length = imageLength_;
    image.md5 = digest_;
    // An image that is too short or lacks the mark is still programmed, with its header fields
    // left empty.
    if (imageLength_ >= kFirmwareHeaderSize && std::memcmp(head_, "QXFW", 4) == 0) {
        image.headerVersion = VersionFromWord(qx::ReadLe32(head_ + 4));
        image.headerType = qx::ReadLe32(head_ + 8);
    }
    // No reply is set here, because the flash reply comes from FinishProgramming when programming
    // ends.
    phase_ = Phase::kProgramming;
    effect.program = image;
    return effect;
}

// Goes idle whatever the status, so a retry after a failure needs the whole exchange again, from
// prep on.
std::vector<uint8_t> Receiver::FinishProgramming(uint8_t status) {
    phase_ = Phase::kIdle;
    return StatusReply(2, status);
}

// image_ and imageRoom_ are left as they are, so the next image can reuse the memory.
void Receiver::Abandon() {
    phase_ = Phase::kIdle;
    imageLength_ = 0;
    received_ = 0;
    dataWrites_ = 0;
}

std::pair<uint8_t*, size_t> Receiver::NextDataArea() {
    if (phase_ != Phase::kReceiving) {
        return {nullptr, 0};
    }
    size_t left = imageLength_ - received_;
    // Capped at both limits DataMore checks, so a write that fills this area is neither too large
    // nor past the image's end.
    return {image_.get() + received_, left < kMaxDataWrite ? left : kMaxDataWrite};
}

}  // namespace qx::emu
