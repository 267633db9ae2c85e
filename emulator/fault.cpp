// Fault names and their text form "STEP[#B][@N][:once|always]".
#include "emulator/fault.h"

#include <utility>

#include "emulator/version.h"

namespace qx::emu {

namespace {

// The one table for both directions: ParseStep looks up names, FaultStepName looks up steps, and
// AllFaultSteps lists them in this order. A step without a row could not be parsed and would print
// as "?".
constexpr std::pair<FaultStep, const char*> kNames[] = {
    {FaultStep::kPrepShort, "prep-short"},
    {FaultStep::kPrepRefused, "prep-refused"},
    {FaultStep::kPrepNoReply, "prep-no-reply"},
    {FaultStep::kPrepStatus, "prep-status"},
    {FaultStep::kDataShort, "data-short"},
    {FaultStep::kDataRefused, "data-refused"},
    {FaultStep::kDataPending, "data-pending"},
    {FaultStep::kVerifyNoReply, "verify-no-reply"},
    {FaultStep::kVerifyWrongDigest, "verify-wrong-digest"},
    {FaultStep::kFlashShort, "flash-short"},
    {FaultStep::kFlashRefused, "flash-refused"},
    {FaultStep::kFlashNoReply, "flash-no-reply"},
    {FaultStep::kFlashStatus, "flash-status"},
    {FaultStep::kVersionTimeout, "version-timeout"},
    {FaultStep::kVersionShort, "version-short"},
    {FaultStep::kProbeFail, "probe-fail"},
    {FaultStep::kOpenPipe00, "open-pipe00"},
    {FaultStep::kOpenPipe01, "open-pipe01"},
    {FaultStep::kUnplugDuringData, "unplug-data"},
    {FaultStep::kUnplugDuringProgramming, "unplug-programming"},
};

// N of "@N": 1 to 1,000,000 in decimal.
bool ParseCount(const std::string& text, uint32_t* out) {
    // *out is read only once ParseDecimal has succeeded. Zero is refused because an nth of 0
    // stands for no "@N" at all.
    return ParseDecimal(text, 1000000, out) && *out >= 1;
}

// B of "#B": a digest byte, 0 to 15.
bool ParseDigestByte(const std::string& text, uint32_t* out) {
    return ParseDecimal(text, kDigestBytes - 1, out);
}

bool ParseStep(const std::string& word, FaultStep* out) {
    for (const auto& [step, name] : kNames) {
        if (word == name) {
            *out = step;
            return true;
        }
    }
    return false;
}

}  // namespace

const char* FaultStepName(FaultStep step) {
    for (const auto& [known, name] : kNames) {
        if (known == step) {
            return name;
        }
    }
    return "?";
}

std::vector<FaultStep> AllFaultSteps() {
    std::vector<FaultStep> steps;
    for (const auto& entry : kNames) {
        steps.push_back(entry.first);
    }
    return steps;
}

// These are the steps DataWriteFault asks about, each with the number of the data write. The
// verify steps are not among them, though a data write sets them off, because they strike the
// reply.
bool IsDataStep(FaultStep step) {
    return step == FaultStep::kDataShort || step == FaultStep::kDataRefused ||
           step == FaultStep::kDataPending || step == FaultStep::kUnplugDuringData;
}

void SpoilDigest(const Fault& fault, uint8_t* digest) {
    // Flipping all eight bits changes the byte whatever it was: 3C becomes C3. The remainder keeps
    // the index within the digest's 16 bytes; a second call with the same fault would restore the
    // byte.
    digest[fault.digestByte % kDigestBytes] ^= 0xFF;
}

// Peels the text from its end: mode, then count, then digest byte, leaving the step name.
// "verify-wrong-digest#3@2:once" gives once, then 2, then 3. The order is fixed: in
// "verify-wrong-digest@2#3" the count would be "2#3", which is refused. *out is written only on
// success, *error only on failure.
bool ParseFault(const std::string& text, Fault* out, std::string* error) {
    Fault fault;
    std::string rest = text;
    // Splits at the first colon, so a second one becomes part of the mode and is refused. With no
    // colon the mode keeps Fault's default.
    if (size_t colon = rest.find(':'); colon != std::string::npos) {
        std::string mode = rest.substr(colon + 1);
        if (mode != "once" && mode != "always") {
            *error = "fault \"" + text + "\": mode \"" + mode + "\" is neither once nor always";
            return false;
        }
        fault.mode = mode == "once" ? FaultMode::kOnce : FaultMode::kAlways;
        rest.resize(colon);
    }
    if (size_t at = rest.find('@'); at != std::string::npos) {
        if (!ParseCount(rest.substr(at + 1), &fault.nth)) {
            *error = "fault \"" + text + "\": \"" + rest.substr(at + 1) +
                     "\" after @ is not a count from 1 to 1000000";
            return false;
        }
        rest.resize(at);
    }
    // Without a '#', hash is npos and substr(0, hash) takes the whole rest as the step name.
    const size_t hash = rest.find('#');
    if (!ParseStep(rest.substr(0, hash), &fault.step)) {
        *error = "fault \"" + text + "\": unknown step \"" + rest.substr(0, hash) + "\"";
        return false;
    }
    if (hash != std::string::npos) {
        // Needs the step parsed above. SpoilDigest is the one user of the digest byte, so on
        // another step it would be silently ignored.
        if (fault.step != FaultStep::kVerifyWrongDigest) {
            *error = "fault \"" + text + "\": only verify-wrong-digest takes a digest byte (#B)";
            return false;
        }
        if (!ParseDigestByte(rest.substr(hash + 1), &fault.digestByte)) {
            *error = "fault \"" + text + "\": \"" + rest.substr(hash + 1) +
                     "\" after # is not a digest byte from 0 to 15";
            return false;
        }
    }
    *out = fault;
    return true;
}

// Writes a form ParseFault reads back to the same fault. Zero values are left out, so "#0"
// disappears, while the mode is always spelled out: byte 3, count 2 and kOnce on
// verify-wrong-digest give "verify-wrong-digest#3@2:once".
std::string FaultText(const Fault& fault) {
    std::string text = FaultStepName(fault.step);
    if (fault.digestByte != 0) {
        text += "#" + std::to_string(fault.digestByte);
    }
    if (fault.nth != 0) {
        text += "@" + std::to_string(fault.nth);
    }
    return text + (fault.mode == FaultMode::kOnce ? ":once" : ":always");
}

}  // namespace qx::emu
