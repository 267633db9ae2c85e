// The bridge server's judgement of any datagram on a connection in any state.
// Input: one byte of connection state, four bytes naming a pending id, then the datagram.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bridge/bridge_server_rules.h"
#include "bridge/bridge_wire.h"
#include "bytes/little_endian.h"

using namespace qx::os::bridge;

namespace {

// The promises the server's handling relies on, checked on every verdict.
void CheckJudgement(const Judgement& j, size_t length, const ConnectionView& view) {
    const Header& h = j.message.header;
    bool ok = true;
    if (j.verdict == Verdict::kReject) {
        ok = h.id != 0 && !view.isPending(h.id) &&
             (j.status == kNotSupported || j.status == kInvalidParameter);
    } else if (j.verdict == Verdict::kOpen) {
        ok = !view.sawOpen && h.kind == kOpen && length <= kMaxDatagram;
    } else if (j.verdict == Verdict::kRequest || j.verdict == Verdict::kReset) {
        ok = view.sawOpen && h.id != 0 && !view.isPending(h.id) && length <= kMaxDatagram &&
             h.version == kProtocolVersion && j.message.bodyLength <= kMaxBody &&
             j.asked <= kMaxBody;
    }
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) {
        return 0;
    }
    uint32_t pending = qx::ReadLe32(data + 1);
    ConnectionView view{(data[0] & 1) != 0, (data[0] & 2) != 0,
                        [pending](uint32_t id) { return id == pending; }};
    // The server's receive buffer; bit 2 says the datagram was longer than the buffer, as
    // when the kernel cut it short.
    static std::vector<uint8_t> buffer(kMaxDatagram);
    size_t length = std::min(size - 5, kMaxDatagram);
    std::copy(data + 5, data + 5 + length, buffer.begin());
    size_t received = (data[0] & 4) != 0 ? kMaxDatagram + 1 + length : length;
    Judgement judgement = JudgeMessage(buffer.data(), received, view);
    CheckJudgement(judgement, received, view);
    if (judgement.verdict == Verdict::kOpen &&
        OpenedPipeName(judgement.message).size() > kMaxBody) {
        std::abort();
    }
    return 0;
}
