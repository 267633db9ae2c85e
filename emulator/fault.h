// Faults the emulator can inject, one for each way an exchange step can fail, and their text
// form "STEP[#B][@N][:once|always]".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qx::emu {

enum class FaultStep {
    kPrepShort,                // prep-short: the prep request write takes fewer than 12 bytes
    kPrepRefused,              // prep-refused: the prep request write fails (status 31, count 0)
    kPrepNoReply,              // prep-no-reply: no prep reply
    kPrepStatus,               // prep-status: prep reply with a nonzero status
    kDataShort,                // data-short: a data write takes fewer bytes than offered
    kDataRefused,              // data-refused: a data write fails (status 31, count 0)
    kDataPending,              // data-pending: a data write is held until reset or cancel
    kVerifyNoReply,            // verify-no-reply: no verify reply
    kVerifyWrongDigest,        // verify-wrong-digest: the verify reply carries a wrong MD5 (#B)
    kFlashShort,               // flash-short: the flash command write takes fewer than 8 bytes
    kFlashRefused,             // flash-refused: the flash command write fails
    kFlashNoReply,             // flash-no-reply: programming never ends, no flash reply
    kFlashStatus,              // flash-status: programming fails, flash reply status nonzero
    kVersionTimeout,           // version-timeout: no version reply
    kVersionShort,             // version-short: a version reply of 20 bytes
    kProbeFail,                // probe-fail: control code 0x220004 fails (status 31)
    kOpenPipe00,               // open-pipe00: opening PIPE00 fails (status 31)
    kOpenPipe01,               // open-pipe01: opening PIPE01 fails (status 31)
    kUnplugDuringData,         // unplug-data: the device unplugs when a data write arrives
    kUnplugDuringProgramming,  // unplug-programming: the device unplugs while programming
};

enum class FaultMode { kOnce, kAlways };

struct Fault {
    FaultStep step = FaultStep::kPrepShort;
    // Data steps: the Nth data write of an image (1-based). Other steps: the Nth time the step
    // is reached after the fault was added. 0 means the first (any data write for data steps).
    uint32_t nth = 0;
    FaultMode mode = FaultMode::kOnce;
    // verify-wrong-digest: which of the 16 digest bytes the reply carries changed (0 to 15).
    uint32_t digestByte = 0;
    bool operator==(const Fault&) const = default;
};

inline constexpr uint32_t kDigestBytes = 16;

// "data-short@3:always", "verify-wrong-digest#15". False with *error set when text names no
// fault.
bool ParseFault(const std::string& text, Fault* out, std::string* error);
std::string FaultText(const Fault& fault);
// The STEP word of each fault, for help texts.
const char* FaultStepName(FaultStep step);
std::vector<FaultStep> AllFaultSteps();
// True for the steps that count data writes.
bool IsDataStep(FaultStep step);
// Spoils a 16-byte digest as a verify-wrong-digest fault does: its chosen byte inverted.
void SpoilDigest(const Fault& fault, uint8_t* digest);

}  // namespace qx::emu
