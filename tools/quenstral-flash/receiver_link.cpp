// Version query, restart and the wait for the receiver's return, each through UsbDevice.
#include "tools/quenstral-flash/receiver_link.h"

#include "device/usb_device.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/time.h"

namespace qx::flashtool {

namespace {

// One poll: whether the receiver opened, and the query's result and versions if it did.
struct Poll {
    bool opened = false;
    // Stays 0 when the receiver did not open, as ReadReceiverVersions then writes neither the
    // reply nor the versions.
    int32_t reply = 0;
    DeviceVersions versions;
};

// Passes no UsbOpenFailure: while a receiver restarts, a failed open is an expected answer, and
// only the fact of it counts.
Poll PollOnce(const std::string& device) {
    Poll poll;
    poll.opened = ReadReceiverVersions(device, &poll.versions, &poll.reply);
    return poll;
}

// A positive but short count is no full reply either, so WaitForReturn does not keep its versions
// and takes it as a sign of the receiver going away.
bool FullReply(const Poll& poll) {
    return poll.opened && poll.reply == static_cast<int32_t>(VERSION_REPLY_SIZE);
}

}  // namespace

bool ReadReceiverVersions(const std::string& name, DeviceVersions* versions, int32_t* reply,
                          UsbOpenFailure* failure) {
    UsbDevice device(name);
    if (device.Open() != 1) {
        // The reason is taken before Close. *versions and *reply are left as they were on this
        // path, so callers give them starting values.
        if (failure != nullptr) {
            *failure = device.LastOpenFailure();
        }
        device.Close();
        return false;
    }
    *versions = DeviceVersions{};
    *reply = device.QueryVersions(versions);
    // Closed before returning, so that the next open, by a later poll or by SendRestart, does not
    // meet a handle still held here.
    device.Close();
    return true;
}

// Tries a pipe only and never the control device, so it is also true for a receiver that nobody
// holds. It means "held" only after an open has failed, which is when Ask and ReceiverRun::Query
// call it.
bool ReceiverIsHeld(const std::string& device) {
    qx::os::DeviceHandle pipe = qx::os::OpenDevice(
        UsbPipePath(device, "PIPE00").c_str(), qx::os::kAccessRead | qx::os::kAccessWrite,
        qx::os::kShareRead | qx::os::kShareWrite, qx::os::kOpenOverlapped);
    return pipe.IsValid();
}

std::optional<std::string> BridgeDirectoryProblem() {
    std::string dir = qx::os::bridge::BridgeDirectory();
    auto check = qx::os::bridge::CheckBridgeDirectory(dir);
    if (check == qx::os::bridge::DirectoryCheck::kMissing) {
        return "no receiver: the bridge directory " + dir +
               " does not exist (is quenstral-usb-bridge or quenstral-receiver-emulator "
               "running?)";
    }
    // Every other fault of the directory; a missing one is handled above because its remedy is to
    // start a server.
    if (check != qx::os::bridge::DirectoryCheck::kOk) {
        return "no receiver: " + qx::os::bridge::DescribeDirectoryCheck(dir, check);
    }
    return std::nullopt;
}

int32_t SendRestart(const std::string& name) {
    UsbDevice device(name);
    if (device.Open() != 1) {
        device.Close();
        return USB_OPEN_FAILED;
    }
    int32_t result = device.Restart();
    device.Close();
    return result;
}

namespace {

// What a full reply after the restart says: kConfirmed, kOtherVersions, or no verdict yet
// (kNoAnswer) while the receiver may still be on its way back.
Return Judge(const DeviceVersions& seen, const DeviceVersions& expected, bool wentAway) {
    // Suppose the receiver has been away. If its own version differs, the verdict is
    // kOtherVersions at once. If its version matches but no remote control is detected, the
    // verdict stays open and polling goes on. If the remote control reports a different version,
    // that is kOtherVersions too.
    bool receiverOk = seen.receiver == expected.receiver;
    if (receiverOk && seen.remoteControl == expected.remoteControl) {
        return Return::kConfirmed;
    }
    // A remote control may take a while to report again; other versions after a return are final.
    bool remotePending = receiverOk && !IsRemoteControlDetected(seen.remoteControl);
    // Without wentAway, different versions may simply be the old firmware answering before the
    // restart took hold, so they settle nothing yet.
    return wentAway && !remotePending ? Return::kOtherVersions : Return::kNoAnswer;
}

// Why the wait ran out.
Return TimedOut(bool wentAway, bool lastOpened, bool answered) {
    // Tested first, because a receiver never seen away gave a full reply on every poll, so the two
    // tests below would misread it as back.
    if (!wentAway) {
        return Return::kNotRestarted;
    }
    if (!lastOpened) {
        return Return::kNotBack;
    }
    return answered ? Return::kNoRemoteControl : Return::kNoAnswer;
}

}  // namespace

ReturnResult WaitForReturn(const std::string& device, const DeviceVersions& expected,
                           uint32_t timeoutMs, uint32_t pollMs) {
    ReturnResult result;
    bool wentAway = false, lastOpened = false;
    uint32_t start = qx::os::TickCount();
    // Leaves early only on a verdict from Judge; otherwise it runs until the time is up and
    // TimedOut names the reason.
    for (;;) {
        Poll poll = PollOnce(device);
        lastOpened = poll.opened;
        // A query cut short is the receiver going away under it.
        wentAway = wentAway || !FullReply(poll);
        if (FullReply(poll)) {
            // Both fields outlive later failed polls, so DescribeReturn can still name the last
            // versions that were read in full.
            result.answered = true;
            result.seen = poll.versions;
            result.outcome = Judge(poll.versions, expected, wentAway);
            // kNoAnswer means "keep polling" here, and TimedOut overwrites it after the loop.
            if (result.outcome != Return::kNoAnswer) {
                return result;
            }
        }
        // The clock is looked at only after a poll, so a timeoutMs of 0 still gives one poll, and
        // a poll under way at the deadline is not cut short.
        if (qx::os::TickCount() - start >= timeoutMs) {
            break;
        }
        qx::os::SleepMs(pollMs);
    }
    result.outcome = TimedOut(wentAway, lastOpened, result.answered);
    return result;
}

std::string VersionsText(const DeviceVersions& v) {
    return "receiver " + v.receiver.Text() + ", remote control " +
           (IsRemoteControlDetected(v.remoteControl) ? v.remoteControl.Text() : "none");
}

std::string DescribeReturn(const ReturnResult& r, const DeviceVersions& expected,
                           uint32_t timeoutMs) {
    // Whole seconds, rounded down: 1500 ms would read "1 s". ReceiverRun passes a multiple of
    // 1000, so nothing is lost there.
    std::string seconds = std::to_string(timeoutMs / 1000) + " s";
    switch (r.outcome) {
        case Return::kConfirmed:
            return "the receiver came back running " + VersionsText(r.seen);
        case Return::kOtherVersions:
            return "the receiver came back running " + VersionsText(r.seen) +
                   ", not the package's " + VersionsText(expected);
        case Return::kNoRemoteControl:
            return "the receiver came back running " + r.seen.receiver.Text() +
                   ", but its remote control did not report within " + seconds;
        case Return::kNotBack:
            return "the receiver did not come back within " + seconds + " of its restart";
        case Return::kNotRestarted:
            return "the receiver did not restart: after " + seconds + " it is still there" +
                   (r.answered ? ", running " + VersionsText(r.seen) : std::string());
        case Return::kNoAnswer:
            return "the receiver came back but did not answer the version query within " + seconds;
    }
    // Reached only by a value outside the enumeration, since the switch names all of its members
    // and has no default.
    return "the receiver's return is unknown";
}

}  // namespace qx::flashtool
