// The receiver as quenstral-flash talks to it outside the flash jobs: the version query, the
// restart, and waiting for it to come back. Each use is open, one command, close.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "device/device_versions.h"
#include "device/usb_device.h"

namespace qx::flashtool {

// Every call names the receiver by its device name on the bridge ("QXUSB-0").

// Opens the receiver, queries its versions into *versions and closes it. False when it does
// not open (*failure, if given, then says why); *reply is the query's result
// (VERSION_REPLY_SIZE when the whole reply came).
bool ReadReceiverVersions(const std::string& device, DeviceVersions* versions, int32_t* reply,
                          UsbOpenFailure* failure = nullptr);

// Whether the receiver is served but its control device is held by another program: its
// pipes, which any number of programs may open, still open.
bool ReceiverIsHeld(const std::string& device);

// What keeps every receiver off the bridge (its directory missing or not safe), in one line.
std::optional<std::string> BridgeDirectoryProblem();

// Opens the receiver, sends the restart request and closes it: the request's result, or a
// negative code (USB_OPEN_FAILED) when the receiver did not open.
inline constexpr int32_t USB_OPEN_FAILED = -100;
int32_t SendRestart(const std::string& device);

enum class Return {
    kConfirmed,        // back, running the expected versions
    kOtherVersions,    // back, running other versions
    kNoRemoteControl,  // back with the expected receiver version, but no remote control
    kNotBack,          // went away and did not come back in time
    kNotRestarted,     // never went away, and never ran the expected versions
    kNoAnswer,         // back, but never answered the version query in full
};

struct ReturnResult {
    Return outcome = Return::kNotBack;
    bool answered = false;  // a full version reply came at least once
    DeviceVersions seen;    // the last versions a full reply gave
};

// Polls the receiver after its restart, for up to timeoutMs: open, query, close every
// pollMs. It counts as back once it has been away and opens again; a receiver that restarts
// faster than a poll counts as back once it runs the expected versions.
ReturnResult WaitForReturn(const std::string& device, const DeviceVersions& expected,
                           uint32_t timeoutMs, uint32_t pollMs);

// What a ReturnResult means, in one line.
std::string DescribeReturn(const ReturnResult& result, const DeviceVersions& expected,
                           uint32_t timeoutMs);

// "receiver 1.22.04, remote control 1.20.05" ("remote control none" when not reported).
std::string VersionsText(const DeviceVersions& versions);

}  // namespace qx::flashtool
