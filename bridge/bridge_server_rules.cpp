// The bridge server's rules for each datagram: kinds and versions known, sizes within limits,
// OPEN first and once, ids nonzero and not pending.
#include "bridge/bridge_server_rules.h"

#include <algorithm>

namespace qx::os::bridge {

namespace {

// Sorts one datagram into a verdict without touching any state. JudgeMessage checks form, version,
// kind, size and the place of OPEN, in that order, and leaves the rest to JudgeRequest. Whatever
// has no usable id ends in kClose, since no answer could be matched to it.
Judgement Decide(Verdict verdict, const Message& message, uint32_t status = 0) {
    Judgement judgement;
    judgement.verdict = verdict;
    judgement.status = status;
    judgement.message = message;
    return judgement;
}

// A refusal is answered only when the message carries an id of its own.
Judgement Reject(const Message& message, const ConnectionView& connection, uint32_t status) {
    uint32_t id = message.header.id;
    // An answer under a pending id would pass for the completion of that earlier request.
    if (id == 0 || connection.isPending(id)) {
        return Decide(Verdict::kClose, message);
    }
    return Decide(Verdict::kReject, message, status);
}

Judgement JudgeRequest(const Message& message, const ConnectionView& connection) {
    const Header& header = message.header;
    // CANCEL and pipe resets go through this check too, so they need a fresh id of their own.
    if (header.id == 0 || connection.isPending(header.id)) {
        return Decide(Verdict::kClose, message);
    }
    // The limit itself is allowed: a READ asking for exactly kMaxBody bytes passes, one byte more
    // is rejected.
    if ((header.kind == kRead && header.a > kMaxBody) ||
        (header.kind == kControl && header.b > kMaxBody)) {
        return Decide(Verdict::kReject, message, kInvalidParameter);
    }
    // On the control connection the same code stays an ordinary request.
    bool pipeReset =
        header.kind == kControl && header.a == kControlResetPipe && !connection.isControl;
    if (header.kind == kCancel || pipeReset) {
        return Decide(Verdict::kReset, message);
    }
    Judgement judgement = Decide(Verdict::kRequest, message);
    judgement.asked = header.kind == kWrite  ? static_cast<uint32_t>(message.bodyLength)
                      : header.kind == kRead ? header.a
                                             : header.b;
    return judgement;
}

}  // namespace

// connection.isPending must hold a callable, as an empty std::function throws when called.
Judgement JudgeMessage(const uint8_t* data, size_t length, const ConnectionView& connection) {
    Message message;
    if (ParseMessage(data, std::min(length, kMaxDatagram), &message) != ParseResult::kOk) {
        return Decide(Verdict::kClose, message);
    }
    const Header& header = message.header;
    if (header.version != kProtocolVersion || header.kind < kOpen || header.kind > kCancel) {
        return Reject(message, connection, kNotSupported);
    }
    // Checked only after parsing, so that the refusal can carry the message's id.
    if (length > kMaxDatagram) {
        return Reject(message, connection, kInvalidParameter);
    }
    if (header.kind == kOpen) {
        return connection.sawOpen ? Reject(message, connection, kInvalidParameter)
                                  : Decide(Verdict::kOpen, message);
    }
    if (!connection.sawOpen) {
        return Reject(message, connection, kInvalidParameter);
    }
    return JudgeRequest(message, connection);
}

std::string OpenedPipeName(const Message& open) {
    std::string pipe(reinterpret_cast<const char*>(open.body), open.bodyLength);
    if (pipe.empty() || IsValidPipeName(pipe)) {
        return pipe;
    }
    std::string printable;
    for (size_t i = 0; i < open.bodyLength && i < 32; ++i) {
        char c = static_cast<char>(open.body[i]);
        // A space lies below 0x21, so a refused name "a b" comes back as "a?b".
        printable += (c >= 0x21 && c <= 0x7e) ? c : '?';
    }
    return printable;
}

}  // namespace qx::os::bridge
