// The emulator's text forms read from its users: a fault ("data-short@3:always"), a version
// ("1.22.04") and a trace line (one JSON object). Any text either fails to parse or parses
// to a value whose own text form parses back to the same value (for a trace line: to a record
// that the emulator writes as the same line).
//
// Input: a byte choosing the form, then the text.
#include <cstdint>
#include <string>

#include "emulator/fault.h"
#include "emulator/trace.h"
#include "emulator/version.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void FaultRoundTrip(const std::string& text) {
    qx::emu::Fault fault;
    std::string error;
    if (!qx::emu::ParseFault(text, &fault, &error)) {
        Require(!error.empty());
        return;
    }
    qx::emu::Fault again;
    Require(qx::emu::ParseFault(qx::emu::FaultText(fault), &again, &error));
    Require(again == fault);
}

void VersionRoundTrip(const std::string& text) {
    qx::emu::Version version;
    std::string error;
    if (!qx::emu::ParseVersion(text, &version, &error)) {
        return;
    }
    qx::emu::Version again;
    Require(qx::emu::ParseVersion(qx::emu::VersionText(version), &again, &error));
    Require(again == version);
}

void TraceRoundTrip(const std::string& text) {
    qx::emu::TraceRecord record;
    if (!qx::emu::ParseTraceLine(text, &record)) {
        return;
    }
    // Only a transfer's line carries bytes, so a record read from any line may lose some once.
    const std::string line = qx::emu::TraceLine(record);
    qx::emu::TraceRecord again;
    Require(qx::emu::ParseTraceLine(line, &again));
    Require(qx::emu::TraceLine(again) == line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            FaultRoundTrip(text);
            break;
        case 1:
            VersionRoundTrip(text);
            break;
        default:
            TraceRoundTrip(text);
            break;
    }
    return 0;
}
