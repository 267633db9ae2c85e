// The emulator's request pipe: each write checked for the faults that hit it, handed to the
// receiver, and its effect (a reply, programming, a restart) carried out.
#include <algorithm>

#include "bridge/bridge_wire.h"
#include "bytes/little_endian.h"
#include "emulator/emulator_impl.h"
#include "platform/os/thread.h"

namespace qx::emu {

using bridge::BridgeRequest;

// Pipes other than PIPE01 get an empty area. For PIPE01 the receiver is asked under mutex_,
// because the timer thread's programming steps change the receiver too.
bridge::ReceiveArea Emulator::Impl::WriteArea(const bridge::BridgeHandle& handle) {
    if (handle.pipe != "PIPE01") {
        return {};
    }
    std::lock_guard lock(mutex_);
    auto [data, length] = receiver_.NextDataArea();
    return {data, length};
}

// Takes one request through fixed gates: the right pipe, room for replies, faults, completion,
// then the receiver. mutex_ is held throughout, so no programming step or other device call comes
// between the completion and the effect.
void Emulator::Impl::Write(BridgeRequest request, const uint8_t* data, size_t length) {
    std::lock_guard lock(mutex_);
    if (request.Handle().pipe != "PIPE01") {
        trace_.Complete(request, bridge::kNotSupported, 0, data);
        Refuse("write on " + HandleName(request.Handle()) + ": only PIPE01 takes requests");
        return;
    }
    // Checked before Peek, so a write turned away here uses up no fault and leaves the receiver as
    // it was. The host has to read replies before its next request is taken.
    if (!replies_.HasRoomForReplies()) {
        trace_.Complete(request, bridge::kDeviceError, 0, data);
        RefuseOverBound(&saidRepliesFull_, "write on PIPE01: " + std::to_string(kMaxQueuedReplies) +
                                               " replies wait unread");
        return;
    }
    // There is room again, so the next time the queue fills up it is said once more.
    saidRepliesFull_ = false;
    uint32_t dataWrite = 0;
    RequestKind kind = receiver_.Peek(data, length, &dataWrite);
    // True means the fault has already dealt with the request by completing it, holding it or
    // leaving it to the unplug. Going on would complete it a second time.
    if (WriteFault(kind, dataWrite, request, data, length)) {
        return;
    }
    // The write completes first: nothing the receiver finds in it changes the count taken.
    trace_.Complete(request, bridge::kSuccess, static_cast<uint32_t>(length), data, std::nullopt,
                    kind == RequestKind::kDataHeader);
    // A real receiver digests on its own processor; the emulator may share the host's, whose
    // thread then gets the completion before the digest of the whole image holds it up.
    if (receiver_.CompletesImage(length)) {
        // mutex_ stays held across the yield. The host may see its write completed, but its next
        // call on the device waits until the receiver has taken this one.
        qx::os::YieldToReadyThread();
    }
    ApplyEffect(receiver_.Write(data, length));
}

// Faults that hit the write itself: the receiver then never sees the request.
bool Emulator::Impl::WriteFault(RequestKind kind, uint32_t dataWrite, BridgeRequest& request,
                                const uint8_t* data, size_t length) {
    if (kind == RequestKind::kDataHeader) {
        return DataWriteFault(dataWrite, request, data, length);
    }
    bool prep = kind == RequestKind::kPrep;
    // Version queries, restarts and unknown requests have no write fault. A version query's faults
    // strike its reply instead, in AnswerVersionQuery.
    if (!prep && kind != RequestKind::kFlash) {
        return false;
    }
    // Refused is asked before short, so where both could fire on one write the refusal wins and
    // the short fault isn't asked.
    if (FaultFires(prep ? FaultStep::kPrepRefused : FaultStep::kFlashRefused)) {
        trace_.Complete(request, bridge::kDeviceError, 0, data);
        return true;
    }
    if (FaultFires(prep ? FaultStep::kPrepShort : FaultStep::kFlashShort)) {
        // Reports success with half the bytes, rounded down: a 41-byte request completes with 20.
        // The host can tell only by comparing the count with what it sent.
        trace_.Complete(request, bridge::kSuccess, static_cast<uint32_t>(length / 2), data);
        return true;
    }
    return false;
}

// Tries the unplug first, then pending, refused and short; the first that fires decides and the
// rest aren't asked. Returning true keeps the write from ApplyEffect, so dataWrites and dataBytes
// don't count it.
bool Emulator::Impl::DataWriteFault(uint32_t dataWrite, BridgeRequest& request, const uint8_t* data,
                                    size_t length) {
    if (FaultFires(FaultStep::kUnplugDuringData, dataWrite)) {
        // The write stays unanswered: the unplug ends its connection.
        plugging_.UnplugInsideDeviceCall("unplugged during data");
        return true;
    }
    FaultStep steps[] = {FaultStep::kDataPending, FaultStep::kDataRefused, FaultStep::kDataShort};
    for (FaultStep step : steps) {
        if (!FaultFires(step, dataWrite)) {
            continue;
        }
        // A data write that went wrong leaves nothing the receiver could finish.
        receiver_.Abandon();
        if (step == FaultStep::kDataPending) {
            // A held write gets no completion here, so the host sees neither success nor error for
            // it yet.
            if (!replies_.HoldWrite(request)) {
                Refuse("data write held by the fault: " + std::to_string(kMaxPendingTransfers) +
                       " transfers already wait");
            }
        } else if (step == FaultStep::kDataRefused) {
            trace_.Complete(request, bridge::kDeviceError, 0, data);
        } else {
            trace_.Complete(request, bridge::kSuccess, static_cast<uint32_t>(length / 2), data);
        }
        return true;
    }
    return false;
}

// Carries out what the receiver made of a write that has already completed, so a problem found
// here can reach the host only through a reply. A version query or restart with a problem is only
// reported, while prep, data and flash go on to the receiver's reply.
void Emulator::Impl::ApplyEffect(const WriteEffect& effect) {
    if (!effect.problem.empty()) {
        Refuse(std::string(RequestName(effect.kind)) + ": " + effect.problem);
    }
    switch (effect.kind) {
        case RequestKind::kVersionQuery:
            if (effect.problem.empty()) {
                AnswerVersionQuery();
            }
            break;
        case RequestKind::kRestart:
            if (effect.problem.empty()) {
                ++counters_.restarts;
                DropSession();
                output_.Say("restart requested");
                // Write holds mutex_ here, and the server must not be unplugged under it. The
                // timer thread does the restart instead, even with a delay of 0.
                timers_.After(0, [this] { plugging_.Restart(); });
            }
            break;
        case RequestKind::kPrep:
            AnswerPrep(effect.reply);
            break;
        case RequestKind::kDataHeader:
            // Number 0 marks a request that is not counted as a data write, though its dataBytes
            // are still added.
            counters_.dataWrites += effect.dataWrite != 0 ? 1 : 0;
            counters_.dataBytes += effect.dataBytes;
            AnswerVerify(effect.reply);
            break;
        case RequestKind::kFlash:
            // An image to program gets no reply yet: FinishProgramming pushes it when the last
            // step ends. Without one, the receiver's reply goes out at once.
            if (effect.program) {
                StartProgramming(*effect.program);
            } else {
                replies_.Push(effect.reply);
            }
            break;
        case RequestKind::kUnknown:
            break;
    }
}

void Emulator::Impl::AnswerVersionQuery() {
    ++counters_.versionQueries;
    if (FaultFires(FaultStep::kVersionTimeout)) {
        return;
    }
    // The reply is 72 bytes, the length its first byte gives. Bytes not written below stay zero.
    std::vector<uint8_t> reply(72, 0);
    const uint8_t head[8] = {72, 0, 0, 0, 2, 0, 3, 0};
    std::copy(head, head + 8, reply.begin());
    // Without a remote control its three fields come from a default Version, so the reply keeps
    // its size and layout.
    Version remote = state_.remote.value_or(Version{});
    const uint16_t words[6] = {state_.receiver.major, state_.receiver.minor, state_.receiver.build,
                               remote.major,          remote.minor,          remote.build};
    const size_t offsets[6] = {8, 12, 16, 40, 44, 48};
    for (int i = 0; i < 6; ++i) {
        // Each 16-bit number fills a 4-byte little-endian slot: a build of 258 at offset 16
        // becomes 02 01 00 00.
        qx::WriteLe32(reply.data() + offsets[i], words[i]);
    }
    if (FaultFires(FaultStep::kVersionShort)) {
        // Twenty bytes keep the head and the receiver's three numbers, which end at byte 19, and
        // cut off the remote's. The first byte still says 72.
        reply.resize(20);
    }
    replies_.Push(std::move(reply));
}

void Emulator::Impl::AnswerPrep(std::vector<uint8_t> reply) {
    ++counters_.prepRequests;
    if (FaultFires(FaultStep::kPrepNoReply)) {
        return;
    }
    if (FaultFires(FaultStep::kPrepStatus)) {
        // The host is about to read a refusal, so the receiver must drop the image it has just
        // prepared for.
        receiver_.Abandon();
        reply[6] = kReplyRefused;
    }
    replies_.Push(std::move(reply));
}

void Emulator::Impl::AnswerVerify(std::vector<uint8_t> reply) {
    // An empty reply means this data write has no verify answer due, so it neither counts as a
    // verified image nor uses up a verify fault.
    if (reply.empty()) {
        return;
    }
    ++counters_.imagesVerified;
    if (FaultFires(FaultStep::kVerifyNoReply)) {
        return;
    }
    if (FaultFires(FaultStep::kVerifyWrongDigest)) {
        // LastFired is the fault that FaultFires has just matched, and it names the digest byte to
        // spoil. The digest starts at byte 6 of the reply.
        SpoilDigest(faults_.LastFired(), reply.data() + 6);
    }
    replies_.Push(std::move(reply));
}

}  // namespace qx::emu
