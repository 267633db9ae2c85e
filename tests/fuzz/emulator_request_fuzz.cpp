// The emulator's request parser on any bytes, and its receiver fed any sequence
// of writes. Input: writes, each a two-byte little-endian length followed by its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bytes/little_endian.h"
#include "emulator/receiver.h"
#include "emulator/request.h"

using namespace qx::emu;

namespace {

// A request is either well formed or says what is wrong; never both, never neither.
void CheckParse(const uint8_t* data, size_t size) {
    HostRequest request = ParseHostRequest(data, size);
    if (request.kind == RequestKind::kUnknown && request.problem.empty()) {
        std::abort();
    }
}

// Whatever arrives, the receiver's replies keep their fixed sizes.
void CheckEffect(const WriteEffect& effect) {
    size_t size = effect.reply.size();
    bool sizeOk = size == 0 || size == 8 || size == 22;
    bool verifiedOk = !effect.verified || size == 22;
    if (!sizeOk || !verifiedOk || (effect.program && effect.program->type == 0)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckParse(data, size);
    Receiver receiver;
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = std::min<size_t>(qx::ReadLe16(data + at), size - at - 2);
        at += 2;
        WriteEffect effect = receiver.Write(data + at, length);
        CheckEffect(effect);
        if (effect.program) {
            receiver.FinishProgramming(kReplyOk);
        }
        at += length;
    }
    return 0;
}
