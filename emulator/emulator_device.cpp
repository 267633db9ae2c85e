// The emulator as a bridge device: opens, the request and reply pipes, device controls,
// resets and cancels, each traced.
#include <algorithm>

#include "emulator/emulator_impl.h"
#include "emulator/md5.h"
#include "platform/os/bridge_wire.h"
#include "platform/os/time.h"

namespace qx::emu {

namespace {

using bridge::BridgeRequest;

constexpr uint32_t kInfoSize = 256;
constexpr size_t kTraceHexBytes = 64;

std::string CodeText(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%06X", code);
    return text;
}

// The answer to 0x220004: a nine-byte record the receiver describes itself with, then its name.
std::vector<uint8_t> DeviceInfo(const DeviceState& state) {
    std::vector<uint8_t> info(kInfoSize, 0);
    info[0] = 9;  // record length
    info[1] = 1;  // record type: receiver
    info[2] = 2;  // pipes: PIPE00 (replies) and PIPE01 (requests)
    info[3] = state.remote ? 1 : 0;
    info[4] = static_cast<uint8_t>(state.receiver.major);
    info[5] = static_cast<uint8_t>(state.receiver.minor);
    info[6] = static_cast<uint8_t>(state.receiver.build);
    info[7] = bridge::kProtocolVersion;
    const char name[] = "Quenstral receiver (emulated)";
    // The terminating zero is left out of the copy; the zeros already in info end the name.
    std::copy(name, name + sizeof(name) - 1, info.begin() + 16);
    return info;
}

const char* OpName(uint16_t kind, std::optional<uint32_t> code) {
    if (kind == bridge::kWrite) {
        return "write";
    }
    if (kind == bridge::kRead) {
        return "read";
    }
    return code == bridge::kControlResetDevice ? "reset" : "control";
}

bool IsRemoteType(uint32_t type) {
    return type >= 3 && type <= 6;
}

bool SameConnection(const BridgeRequest& request, const bridge::BridgeHandle& handle) {
    // Matches by connection and not by pipe name, so closing or cancelling one handle leaves the
    // requests of another handle on the same pipe.
    return request.Handle().connection == handle.connection;
}

}  // namespace

std::string HandleName(const bridge::BridgeHandle& handle) {
    return handle.IsControl() ? "control" : handle.pipe;
}

// Completes a request and traces it; callers hold mutex. False means the request could not be
// completed, and then no record is made; DeliverReplies uses that to keep the reply. For a write,
// data is what the host sent, passed so that the trace can show it.
bool Emulator::Impl::Finish(BridgeRequest& request, uint32_t status, uint32_t count,
                            const uint8_t* data, std::optional<uint32_t> code, bool deferDigest) {
    // A count above what the host asked for is cut: a 72-byte reply to a 64-byte read completes
    // with 64.
    count = std::min(count, request.Asked());
    if (!request.Complete(status, count, data)) {
        return false;
    }
    // A record nobody keeps would cost a digest of every transfer's bytes for nothing.
    if (!trace.Wanted()) {
        return true;
    }
    TraceRecord record;
    record.ms = qx::os::TickCount() - startTick;
    record.handle = HandleName(request.Handle());
    record.op = OpName(request.Kind(), code);
    record.code = code;
    record.length = request.Asked();
    record.count = data != nullptr ? count : 0;
    record.status = status;
    if (data == nullptr || count == 0) {
        AddTrace(record);
        return true;
    }
    record.hex = HexText(data, std::min<size_t>(count, kTraceHexBytes));
    // The bytes are copied because data is the caller's and may be gone by the time the digest is
    // computed. Write asks for this on data writes, so hashing does not delay handing the data to
    // the receiver.
    if (deferDigest) {
        deferredTrace.emplace_back(record, std::vector<uint8_t>(data, data + count));
        return true;
    }
    Md5Bytes md5 = Md5Of(data, count);
    record.md5 = HexText(md5.data(), md5.size());
    AddTrace(record);
    return true;
}

// Deferred records are finished first, so the trace keeps the order in which transfers completed.
void Emulator::Impl::AddTrace(const TraceRecord& record) {
    FlushDeferredTrace();
    trace.Add(record);
}

void Emulator::Impl::FlushDeferredTrace() {
    for (auto& [record, bytes] : deferredTrace) {
        Md5Bytes md5 = Md5Of(bytes.data(), bytes.size());
        record.md5 = HexText(md5.data(), md5.size());
        trace.Add(record);
    }
    deferredTrace.clear();
}

void Emulator::Impl::TraceEvent(const std::string& handle, const std::string& op,
                                std::optional<uint32_t> code, std::optional<uint32_t> status) {
    TraceRecord record;
    record.ms = qx::os::TickCount() - startTick;
    record.handle = handle;
    record.op = op;
    record.code = code;
    record.status = status;
    AddTrace(record);
}

void Emulator::Impl::Say(const std::string& line) {
    std::lock_guard lock(logMutex);
    if (options.log != nullptr) {
        *options.log << line << std::endl;
    }
}

void Emulator::Impl::Refuse(const std::string& what) {
    ++counters.refusedRequests;
    Say("refused " + what);
}

// dataWrite is the number of the data write being served, or 0 at steps that are not data writes.
// A fault that fires is counted and logged here, so a caller should ask only when it will act on
// the answer.
bool Emulator::Impl::FaultFires(FaultStep step, uint32_t dataWrite) {
    if (!faults.Fires(step, dataWrite)) {
        return false;
    }
    ++counters.faultsFired;
    Say(std::string("fault ") + FaultStepName(step) +
        (dataWrite != 0 ? " at data write " + std::to_string(dataWrite) : ""));
    return true;
}

uint32_t Emulator::Impl::Open(const bridge::BridgeHandle& handle, uint32_t, uint32_t) {
    std::lock_guard lock(mutex);
    uint32_t status = bridge::kSuccess;
    // The pipe name is tested first, so a fault for one pipe is not counted as fired by an open of
    // the other.
    if (handle.pipe == "PIPE00" && FaultFires(FaultStep::kOpenPipe00)) {
        status = bridge::kDeviceError;
    } else if (handle.pipe == "PIPE01" && FaultFires(FaultStep::kOpenPipe01)) {
        status = bridge::kDeviceError;
    } else if (!handle.IsControl() && handle.pipe != "PIPE00" && handle.pipe != "PIPE01") {
        status = bridge::kNotFound;
    }
    counters.opens += status == bridge::kSuccess ? 1 : 0;
    TraceEvent(HandleName(handle), "open", std::nullopt, status);
    return status;
}

void Emulator::Impl::OpenRefused(const bridge::BridgeHandle& handle, uint32_t status) {
    std::lock_guard lock(mutex);
    TraceEvent(HandleName(handle), "open", std::nullopt, status);
}

void Emulator::Impl::Close(const bridge::BridgeHandle& handle) {
    std::lock_guard lock(mutex);
    TraceEvent(HandleName(handle), "close");
    // The connection is gone, so its requests are dropped without being completed, and
    // DeliverReplies goes on to reads that still have a host.
    std::erase_if(pendingReads, [&](const BridgeRequest& r) { return SameConnection(r, handle); });
    std::erase_if(heldWrites, [&](const BridgeRequest& r) { return SameConnection(r, handle); });
    Receiver::Phase phase = receiver.CurrentPhase();
    // Programming is not among these phases, so once a flash command is taken the programming goes
    // on after the host closes. Closing PIPE00 does not drop the image either.
    bool midImage = phase == Receiver::Phase::kPrepared || phase == Receiver::Phase::kReceiving ||
                    phase == Receiver::Phase::kVerified;
    if (midImage && (handle.IsControl() || handle.pipe == "PIPE01")) {
        // The host is gone: nothing will finish this image.
        receiver.Abandon();
        Say("host closed " + HandleName(handle) + ": the unfinished image is dropped");
    }
}

void Emulator::Impl::Write(BridgeRequest request, const uint8_t* data, size_t length) {
    std::lock_guard lock(mutex);
    if (request.Handle().pipe != "PIPE01") {
        Finish(request, bridge::kNotSupported, 0, data);
        Refuse("write on " + HandleName(request.Handle()) + ": only PIPE01 takes requests");
        return;
    }
    uint32_t dataWrite = 0;
    // The kind and the data write number are needed before the receiver gets the bytes, because a
    // fault may keep them from it.
    RequestKind kind = receiver.Peek(data, length, &dataWrite);
    if (WriteFault(kind, dataWrite, request, data, length)) {
        return;
    }
    // The write completes first: nothing the receiver finds in it changes the count taken.
    Finish(request, bridge::kSuccess, static_cast<uint32_t>(length), data, std::nullopt,
           kind == RequestKind::kDataHeader);
    ApplyEffect(receiver.Write(data, length));
}

// Faults that hit the write itself: the receiver then never sees the request.
bool Emulator::Impl::WriteFault(RequestKind kind, uint32_t dataWrite, BridgeRequest& request,
                                const uint8_t* data, size_t length) {
    if (kind == RequestKind::kDataHeader) {
        return DataWriteFault(dataWrite, request, data, length);
    }
    bool prep = kind == RequestKind::kPrep;
    if (!prep && kind != RequestKind::kFlash) {
        return false;
    }
    if (FaultFires(prep ? FaultStep::kPrepRefused : FaultStep::kFlashRefused)) {
        Finish(request, bridge::kDeviceError, 0, data);
        return true;
    }
    if (FaultFires(prep ? FaultStep::kPrepShort : FaultStep::kFlashShort)) {
        // Half the length is reported as success: a 32-byte request completes with 16.
        Finish(request, bridge::kSuccess, static_cast<uint32_t>(length / 2), data);
        return true;
    }
    return false;
}

bool Emulator::Impl::DataWriteFault(uint32_t dataWrite, BridgeRequest& request, const uint8_t* data,
                                    size_t length) {
    if (FaultFires(FaultStep::kUnplugDuringData, dataWrite)) {
        // The write stays unanswered: the unplug ends its connection.
        UnplugFromServerThread("unplugged during data");
        return true;
    }
    FaultStep steps[] = {FaultStep::kDataPending, FaultStep::kDataRefused, FaultStep::kDataShort};
    // The first fault that fires wins, in this order; the later ones are not asked and stay
    // uncounted.
    for (FaultStep step : steps) {
        if (!FaultFires(step, dataWrite)) {
            continue;
        }
        // A data write that went wrong leaves nothing the receiver could finish.
        receiver.Abandon();
        if (step == FaultStep::kDataPending) {
            // Held without an answer until ResetDevice aborts it, or a cancel or close of its
            // connection removes it.
            heldWrites.push_back(request);
        } else if (step == FaultStep::kDataRefused) {
            Finish(request, bridge::kDeviceError, 0, data);
        } else {
            Finish(request, bridge::kSuccess, static_cast<uint32_t>(length / 2), data);
        }
        return true;
    }
    return false;
}

// Turns the receiver's verdict on a request into replies, counters and timers. A version query or
// restart with a problem gets no answer; a prep, data write or flash command still passes on the
// reply the receiver made for it, if there is one.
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
                ++counters.restarts;
                DropSession();
                Say("restart requested");
                // Restart runs from the timer rather than here, where a request is still being
                // served with mutex held.
                timers.After(0, [this] { Restart(); });
            }
            break;
        case RequestKind::kPrep:
            AnswerPrep(effect.reply);
            break;
        case RequestKind::kDataHeader:
            counters.dataWrites += effect.dataWrite != 0 ? 1 : 0;
            counters.dataBytes += effect.dataBytes;
            AnswerVerify(effect.reply);
            break;
        case RequestKind::kFlash:
            // An accepted flash command is answered when programming ends, by FinishProgramming;
            // without an image to program the receiver's reply goes out now.
            if (effect.program) {
                StartProgramming(*effect.program);
            } else {
                QueueReply(effect.reply);
            }
            break;
        case RequestKind::kUnknown:
            break;
    }
}

void Emulator::Impl::AnswerVersionQuery() {
    ++counters.versionQueries;
    if (FaultFires(FaultStep::kVersionTimeout)) {
        return;
    }
    std::vector<uint8_t> reply(72, 0);
    const uint8_t head[8] = {72, 0, 0, 0, 2, 0, 3, 0};
    std::copy(head, head + 8, reply.begin());
    Version remote = state.remote.value_or(Version{});
    const uint16_t words[6] = {state.receiver.major, state.receiver.minor, state.receiver.build,
                               remote.major,         remote.minor,         remote.build};
    // Each number takes four bytes, low byte first: receiver 1.21.0 puts 1 at 8, 21 at 12 and 0 at
    // 16; remote 1.19.7 goes to 40, 44 and 48.
    const size_t offsets[6] = {8, 12, 16, 40, 44, 48};
    for (int i = 0; i < 6; ++i) {
        bridge::WriteLe32(reply.data() + offsets[i], words[i]);
    }
    if (FaultFires(FaultStep::kVersionShort)) {
        // 20 bytes end right after the receiver's build at 16 to 19, so the remote's version is
        // missing from the reply.
        reply.resize(20);
    }
    QueueReply(std::move(reply));
}

void Emulator::Impl::AnswerPrep(std::vector<uint8_t> reply) {
    ++counters.prepRequests;
    if (FaultFires(FaultStep::kPrepNoReply)) {
        return;
    }
    if (FaultFires(FaultStep::kPrepStatus)) {
        // The receiver forgets the image, so its state agrees with the refusal the host is told in
        // byte 6.
        receiver.Abandon();
        reply[6] = kReplyRefused;
    }
    QueueReply(std::move(reply));
}

void Emulator::Impl::AnswerVerify(std::vector<uint8_t> reply) {
    // ApplyEffect passes on the reply of every data write; it is empty when that write calls for
    // no verify reply.
    if (reply.empty()) {
        return;
    }
    ++counters.imagesVerified;
    if (FaultFires(FaultStep::kVerifyNoReply)) {
        return;
    }
    if (FaultFires(FaultStep::kVerifyWrongDigest)) {
        // The digest starts at byte 6 of the reply; the fault that fired last says how to spoil
        // it.
        SpoilDigest(faults.LastFired(), reply.data() + 6);
    }
    QueueReply(std::move(reply));
}

void Emulator::Impl::StartProgramming(const ImageToProgram& image) {
    std::string version =
        image.headerVersion ? "version " + VersionText(*image.headerVersion) : "no version header";
    Say("programming image type " + std::to_string(image.type) + ": " +
        std::to_string(image.length) + " bytes, md5 " + HexText(image.md5.data(), 16) + ", " +
        version);
    // A type in the header that differs is just noted; image.type decides where the image is
    // recorded.
    if (image.headerType && *image.headerType != image.type) {
        Say("note: the image's header says type " + std::to_string(*image.headerType));
    }
    if (FaultFires(FaultStep::kUnplugDuringProgramming)) {
        // Half way through: with 1500 ms of programming the cable goes at 750 ms. No ProgramStep
        // is scheduled, so the image is not recorded.
        timers.After(options.programmingMs / 2, [this] {
            DoUnplug("unplugged during programming");
            ScheduleReplug();
        });
        return;
    }
    if (FaultFires(FaultStep::kFlashNoReply)) {
        // The flash command was taken; programming never reports back and nothing changes.
        receiver.FinishProgramming(kReplyProgramFailed);
        return;
    }
    // The steps carry the session number they began in. A reset, restart or unplug raises it
    // through DropSession, and a step that finds another number returns without doing anything.
    uint64_t at = session;
    timers.After(options.programmingMs / 10, [this, at, image] { ProgramStep(at, image, 1); });
}

// Programming runs in ten steps; a remote control image shows each on the remote's LCD.
void Emulator::Impl::ProgramStep(uint64_t at, const ImageToProgram& image, uint32_t step) {
    std::lock_guard lock(mutex);
    if (at != session) {
        return;
    }
    if (IsRemoteType(image.type) && state.remote) {
        // Step 3 shows "###......." and 30%.
        std::string bar(step, '#');
        bar.resize(10, '.');
        Say("remote control LCD: [" + bar + "] " + std::to_string(step * 10) + "%");
    }
    if (step == 10) {
        FinishProgramming(image);
        return;
    }
    // Taking the difference of two rounded times keeps the sum exact: with 1505 ms, step 1 comes
    // at 150, the next wait is 301 - 150 = 151, and the ten waits add up to 1505. The product fits
    // in 32 bits for programmingMs up to 429496729.
    uint32_t wait = options.programmingMs * (step + 1) / 10 - options.programmingMs * step / 10;
    timers.After(wait, [this, at, image, step] { ProgramStep(at, image, step + 1); });
}

// Called from the last ProgramStep with mutex held. The image is recorded and saved before the
// reply is queued, so a host that has read the reply finds it in the state; a failure status
// leaves the state unchanged.
void Emulator::Impl::FinishProgramming(const ImageToProgram& image) {
    uint8_t status = kReplyOk;
    if (FaultFires(FaultStep::kFlashStatus)) {
        status = kReplyProgramFailed;
    } else if (IsRemoteType(image.type) && !state.remote) {
        status = kReplyNoRemote;
        Say("no remote control to take image type " + std::to_string(image.type));
    }
    if (status == kReplyOk) {
        RecordProgrammed(&state, image.type,
                         {image.length, HexText(image.md5.data(), 16), image.headerVersion});
        ++counters.imagesProgrammed;
        SaveStateLocked();
        Say("programmed image type " + std::to_string(image.type));
    } else {
        Say("programming image type " + std::to_string(image.type) + " failed, status " +
            std::to_string(status));
    }
    QueueReply(receiver.FinishProgramming(status));
}

void Emulator::Impl::QueueReply(std::vector<uint8_t> reply) {
    if (reply.empty()) {
        return;
    }
    replies.push_back(std::move(reply));
    DeliverReplies();
}

// Replies go to pending reads in order; a read asking less than a reply gets its first bytes.
void Emulator::Impl::DeliverReplies() {
    while (!replies.empty() && !pendingReads.empty()) {
        BridgeRequest read = pendingReads.front();
        pendingReads.pop_front();
        const std::vector<uint8_t>& reply = replies.front();
        // A read that can no longer be completed is dropped and the reply waits for the next one.
        // A completed read uses up the whole reply, even if it asked for fewer bytes.
        if (Finish(read, bridge::kSuccess, static_cast<uint32_t>(reply.size()), reply.data())) {
            replies.pop_front();
        }
    }
}

void Emulator::Impl::Read(BridgeRequest request) {
    std::lock_guard lock(mutex);
    if (request.Handle().pipe != "PIPE00") {
        Finish(request, bridge::kNotSupported, 0);
        Refuse("read on " + HandleName(request.Handle()) + ": only PIPE00 gives replies");
        return;
    }
    // With no reply queued the read stays pending until a reply, a reset, a cancel or a close ends
    // it; there is no time-out on this side.
    pendingReads.push_back(request);
    DeliverReplies();
}

void Emulator::Impl::Control(BridgeRequest request, uint32_t code, const uint8_t*, size_t) {
    std::lock_guard lock(mutex);
    // Two codes are known, both on the control handle; the same codes on a pipe are refused too.
    bool onControl = request.Handle().IsControl();
    if (onControl && code == bridge::kControlQueryInfo) {
        if (FaultFires(FaultStep::kProbeFail)) {
            Finish(request, bridge::kDeviceError, 0, nullptr, code);
            return;
        }
        std::vector<uint8_t> info = DeviceInfo(state);
        Finish(request, bridge::kSuccess, kInfoSize, info.data(), code);
    } else if (onControl && code == bridge::kControlResetDevice) {
        ResetDevice();
        Finish(request, bridge::kSuccess, 0, nullptr, code);
    } else {
        Finish(request, bridge::kNotSupported, 0, nullptr, code);
        Refuse("control code " + CodeText(code) + " on " + HandleName(request.Handle()));
    }
}

// The device reset: whatever was under way is dropped and every held transfer is aborted.
void Emulator::Impl::ResetDevice() {
    Say("device reset");
    // Queued replies go first, so a reply from before the reset cannot reach a read made after it.
    DropSession();
    while (!pendingReads.empty()) {
        BridgeRequest read = pendingReads.front();
        pendingReads.pop_front();
        Finish(read, bridge::kAborted, 0);
    }
    for (BridgeRequest& write : heldWrites) {
        Finish(write, bridge::kAborted, 0);
    }
    heldWrites.clear();
}

void Emulator::Impl::DropSession() {
    receiver.Abandon();
    replies.clear();
    // ProgramStep compares this number, so programming under way stops at its next step.
    ++session;
}

// The requests in aborted have already been ended, so they are traced and forgotten here, not
// finished again. Unlike ResetDevice this keeps the queued replies and the image under way.
void Emulator::Impl::Cancelled(const bridge::BridgeHandle& handle, uint32_t code,
                               const std::vector<bridge::AbortedRequest>& aborted) {
    std::lock_guard lock(mutex);
    for (const bridge::AbortedRequest& request : aborted) {
        TraceRecord record;
        record.ms = qx::os::TickCount() - startTick;
        record.handle = HandleName(handle);
        record.op = OpName(request.kind, std::nullopt);
        record.length = request.asked;
        record.count = request.count;
        record.status = bridge::kAborted;
        AddTrace(record);
    }
    std::erase_if(pendingReads, [&](const BridgeRequest& r) { return SameConnection(r, handle); });
    std::erase_if(heldWrites, [&](const BridgeRequest& r) { return SameConnection(r, handle); });
    std::optional<uint32_t> traced = code != 0 ? std::optional<uint32_t>(code) : std::nullopt;
    TraceEvent(HandleName(handle), code != 0 ? "reset" : "cancel", traced, bridge::kSuccess);
}

}  // namespace qx::emu
