// Completing transfers and recording them, with their digests, in the order they happened.
#include "emulator/trace_sink.h"

#include <algorithm>

#include "bridge/bridge_wire.h"
#include "bytes/hex_text.h"
#include "emulator/md5.h"
#include "platform/os/time.h"

namespace qx::emu {

namespace {

namespace bridge = qx::os::bridge;

// Completes the host's requests and turns what happened into trace records. Complete, Event and
// Aborted build a record with NewRecord and hand it to Add, which flushes deferred_ first so that
// the log keeps their order. Only a Complete with deferDigest and bytes to digest parks its record
// in deferred_ instead, until Flush takes the MD5. Open comes before the rest, since it sets the
// tick that record times count from.
constexpr size_t kTraceHexBytes = 64;

const char* OpName(uint16_t kind, std::optional<uint32_t> code) {
    if (kind == bridge::kWrite) {
        return "write";
    }
    if (kind == bridge::kRead) {
        return "read";
    }
    // An empty code never equals the constant, so a control recorded through Aborted is named
    // "control".
    return code == bridge::kControlResetDevice ? "reset" : "control";
}

std::string Md5Text(const uint8_t* data, size_t length) {
    Md5Bytes md5 = Md5Of(data, length);
    return HexText(md5.data(), md5.size());
}

}  // namespace

std::string HandleName(const bridge::BridgeHandle& handle) {
    return handle.IsControl() ? "control" : handle.pipe;
}

bool TraceSink::Open(const std::string& traceFile, bool keepRecords, std::string* error) {
    log_.KeepRecords(keepRecords);
    if (!log_.Open(traceFile, error)) {
        return false;
    }
    startTick_ = qx::os::TickCount();
    return true;
}

bool TraceSink::Complete(bridge::BridgeRequest& request, uint32_t status, uint32_t count,
                         const uint8_t* data, std::optional<uint32_t> code, bool deferDigest) {
    // A 20-byte reply to a read that asked for 8 completes, and is recorded, with 8.
    count = std::min(count, request.Asked());
    if (!request.Complete(status, count, data)) {
        return false;
    }
    // A record nobody keeps would cost a digest of every transfer's bytes for nothing.
    if (!log_.Wanted()) {
        return true;
    }
    TraceRecord record = NewRecord(HandleName(request.Handle()), OpName(request.Kind(), code));
    record.code = code;
    record.length = request.Asked();
    // Without a data pointer the record says 0 bytes moved, whatever count the request was
    // completed with.
    record.count = data != nullptr ? count : 0;
    record.status = status;
    if (data == nullptr || count == 0) {
        Add(record);
        return true;
    }
    record.hex = HexText(data, std::min<size_t>(count, kTraceHexBytes));
    if (deferDigest) {
        // The bytes are copied because the caller's buffer may be gone or reused by the time Flush
        // digests them.
        deferred_.emplace_back(record, std::vector<uint8_t>(data, data + count));
        return true;
    }
    record.md5 = Md5Text(data, count);
    Add(record);
    return true;
}

void TraceSink::Event(const std::string& handle, const std::string& op,
                      std::optional<uint32_t> code, std::optional<uint32_t> status) {
    TraceRecord record = NewRecord(handle, op);
    record.code = code;
    record.status = status;
    Add(record);
}

void TraceSink::Aborted(const bridge::BridgeHandle& handle, const bridge::AbortedRequest& request) {
    TraceRecord record = NewRecord(HandleName(handle), OpName(request.kind, std::nullopt));
    record.length = request.asked;
    record.count = request.count;
    record.status = bridge::kAborted;
    Add(record);
}

void TraceSink::Flush() {
    for (auto& [record, bytes] : deferred_) {
        record.md5 = Md5Text(bytes.data(), bytes.size());
        // Goes straight to the log: this class's own Add would call Flush again.
        log_.Add(record);
    }
    deferred_.clear();
}

TraceRecord TraceSink::NewRecord(const std::string& handle, const std::string& op) const {
    TraceRecord record;
    // Unsigned subtraction stays right across a 32-bit wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    record.ms = qx::os::TickCount() - startTick_;
    record.handle = handle;
    record.op = op;
    return record;
}

void TraceSink::Add(const TraceRecord& record) {
    Flush();
    log_.Add(record);
}

}  // namespace qx::emu
