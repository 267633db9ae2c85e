// The texts for a receiver that would not open or did not answer, one for each cause the
// device layer tells apart.
#include "tools/quenstral-flash/receiver_failure.h"

#include <cstring>
#include <optional>

#include "platform/os/bridge_dir.h"
#include "tools/quenstral-flash/receiver_link.h"

namespace qx::flashtool {

namespace {

using qx::os::DeviceFailure;
namespace bridge = qx::os::bridge;

// A clause with no capital and no full stop, because the texts below set it inside their own
// sentences. It is a plain pointer, so joining it to another literal needs a std::string on one
// side, which is why some uses wrap it.
constexpr const char* kRestartServer =
    "restart quenstral-usb-bridge or quenstral-receiver-emulator";

// A driver status in words, as the bridge protocol defines them.
std::string StatusText(uint32_t status) {
    // The number is printed beside the words, so a status that is not in this table can still be
    // looked up: 5 gives "status 5: access denied", 6 gives "status 6: unknown status".
    const char* words = status == 2      ? "not found"
                        : status == 5    ? "access denied"
                        : status == 31   ? "device error"
                        : status == 32   ? "sharing violation"
                        : status == 50   ? "not supported"
                        : status == 87   ? "invalid parameter"
                        : status == 995  ? "aborted"
                        : status == 1167 ? "device not connected"
                                         : "unknown status";
    return "status " + std::to_string(status) + ": " + words;
}

// Why the control device did not open.
std::string ControlDeviceText(const qx::os::DeviceFailureReason& why, const std::string& socket) {
    // Each case returns a text without the "no receiver: " prefix, which NoReceiverText puts in
    // front. The 2 s here, like the 10 s and 5 s further down, is written out and not read from
    // the device layer, so a changed limit there means changing these texts too.
    switch (why.failure) {
        case DeviceFailure::kStaleSocket:
            return socket +
                   " is left over from a server that is no longer running (start "
                   "quenstral-usb-bridge or quenstral-receiver-emulator again; it replaces it)";
        case DeviceFailure::kConnectDenied:
            return socket +
                   " may not be connected to: permission denied (start its server as yourself)";
        case DeviceFailure::kForeignServer:
            return socket +
                   " is served by a process of another user, which is not trusted (stop it and "
                   "start the server as yourself)";
        case DeviceFailure::kNoAnswer:
            return "the server of " + socket +
                   " did not answer the open within 2 s (is it stopped or hung? " + kRestartServer +
                   ")";
        case DeviceFailure::kClosed:
            return "the server of " + socket + " closed the connection without answering (" +
                   kRestartServer + ")";
        case DeviceFailure::kMalformedAnswer:
            return "the server of " + socket +
                   " answered the open with a message that breaks the bridge protocol (is it a "
                   "server of another version? " +
                   kRestartServer + " from this installation)";
        case DeviceFailure::kRefused:
            // Status 32, the sharing violation, gets its own advice because the remedy lies with
            // the other program and not with the server. Every other refusal shows its status
            // through StatusText.
            if (why.status == 32) {
                return socket +
                       " is held by another program (is quenstral-upgrade or another "
                       "quenstral-flash using the receiver? let it finish or close it, then run "
                       "again)";
            }
            return "the server of " + socket + " refused the open (" + StatusText(why.status) + ")";
        // The only case that reads why.error, which is handed to strerror and so has to be an
        // errno value.
        case DeviceFailure::kSystemError:
            return "cannot reach " + socket + ": " + std::strerror(why.error);
        // Also where kNothingServes would land, but NoReceiverText answers that one before it
        // calls this function.
        default:
            return socket + " is there but would not open";
    }
}

// Why the device-information request (the probe) after the open did not complete.
std::string ProbeText(const qx::os::DeviceFailureReason& why, const std::string& socket) {
    // Shared by the no-answer and refused cases. The malformed answer offers only the server's
    // restart, since there it is the server's message that was wrong.
    const std::string replug =
        "unplug the receiver and plug it in again, or " + std::string(kRestartServer);
    switch (why.failure) {
        case DeviceFailure::kNoAnswer:
            return "the receiver at " + socket +
                   " did not answer the driver's device-information request within 10 s (" +
                   replug + ")";
        case DeviceFailure::kRefused:
            return "the receiver at " + socket +
                   " failed the driver's device-information request (" + StatusText(why.status) +
                   "; " + replug + ")";
        case DeviceFailure::kMalformedAnswer:
            return "the server of " + socket +
                   " answered the device-information request with a message that breaks the "
                   "bridge protocol (" +
                   std::string(kRestartServer) + ")";
        // Takes every failure not named above, a closed connection among them. The open had
        // already succeeded by this step, so the text speaks of a receiver that went away.
        default:
            return "the receiver at " + socket +
                   " went away during the device-information request (plug it in again)";
    }
}

}  // namespace

// Goes from the widest cause to the narrowest: the bridge directory, the probe, nothing serving
// the device, then the control device. The directory is checked afresh at this call, so a problem
// found now takes the place of the recorded failure.
std::string NoReceiverText(const std::string& device, const UsbOpenFailure& failure) {
    if (std::optional<std::string> problem = BridgeDirectoryProblem()) {
        return *problem;
    }
    std::string socket = bridge::SocketPath(device);
    // The step has to be tested before the reason, because the same reason reads differently in
    // each: kNoAnswer means 2 s without an answer to the open, but 10 s without one to the probe.
    if (failure.step == UsbOpenFailure::Step::kProbe) {
        return "no receiver: " + ProbeText(failure.reason, socket);
    }
    // Kept out of ControlDeviceText, whose default would say that the socket is there.
    if (failure.reason.failure == DeviceFailure::kNothingServes) {
        // The platform says where it looked: the bridge's socket, or on Windows the driver's
        // device and then the bridge's pipe.
        return "no receiver: " + bridge::UnservedDeviceText(device);
    }
    return "no receiver: " + ControlDeviceText(failure.reason, socket);
}

std::string UnansweredQueryText(int32_t result) {
    // The parenthesis is left open on purpose: each case below closes it, some after adding a
    // cause. A result of 0 ends up as "... sent back (result 0); unplug the receiver ...".
    std::string code = " (result " + std::to_string(result);
    const std::string replug = "unplug the receiver and plug it in again (or " +
                               std::string(kRestartServer) + "), then run again";
    switch (result) {
        case USB_TIMED_OUT:
            return "the receiver did not answer the version query within 5 s" + code +
                   ": the read timed out and the reply pipe was reset); " + replug;
        case USB_REFUSED:
            return "the receiver's driver refused the version query at once" + code +
                   ": it may have just been pulled out); " + replug;
        case USB_NOT_OPEN:
            return "the receiver's reply pipe did not open" + code + "); " + replug;
        // The one case without the replug advice, since the shortage is on this computer and not
        // in the receiver.
        case USB_NO_EVENT:
            return "no completion event could be made for the version query" + code +
                   ": out of memory)";
        // Takes 0 as well as any code not listed. ReceiverRun::Query calls this function only for
        // results of 0 or less, so a short but positive reply does not get this text.
        default:
            return "the version query went unanswered: nothing was taken or sent back" + code +
                   "); " + replug;
    }
}

}  // namespace qx::flashtool
