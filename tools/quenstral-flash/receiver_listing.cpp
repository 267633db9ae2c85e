// The listing of the receivers on the bridge.
#include "tools/quenstral-flash/receiver_listing.h"

#include "platform/os/bridge_dir.h"
#include "platform/os/device_list.h"
#include "platform/os/thread.h"
#include "tools/quenstral-flash/error_codes.h"
#include "tools/quenstral-flash/exit_codes.h"
#include "tools/quenstral-flash/receiver_link.h"

namespace qx::flashtool {

namespace {

// The stack of each receiver's query thread: the device layer's calls and a few texts.
constexpr uint32_t kQueryStackBytes = 256 * 1024;

ListedReceiver Ask(const std::string& device) {
    ListedReceiver listed;
    listed.device = device;
    listed.opened = ReadReceiverVersions(device, &listed.versions, &listed.reply);
    // The pipe is tried only when the open failed; on a receiver that opened, the test would say
    // nothing.
    listed.held = !listed.opened && ReceiverIsHeld(device);
    return listed;
}

}  // namespace

std::vector<std::string> ReceiverNames() {
    return qx::os::ListDevices();
}

std::string NoReceiversText() {
    // The directory comes first, because a missing or unfit one is the cause behind an empty
    // listing.
    if (std::optional<std::string> problem = BridgeDirectoryProblem()) {
        return *problem;
    }
    return "no receiver: nothing is served in " + qx::os::bridge::BridgeDirectory() +
           " (plug a receiver in and start quenstral-usb-bridge, or start "
           "quenstral-receiver-emulator)";
}

int ListReceivers(Reporter& reporter) {
    std::vector<std::string> names = ReceiverNames();
    if (names.empty()) {
        return reporter.Result(kExitNoReceiver, NoReceiversText(), errors::kNoReceivers);
    }
    // Sized before the threads start. Each writes only its own element, so no lock is needed, but
    // neither vector may grow or shrink until all have been waited for.
    std::vector<ListedReceiver> listed(names.size());
    std::vector<qx::os::Thread> threads;
    for (size_t i = 0; i < names.size(); ++i) {
        // The index is captured by value because the loop moves on while the thread runs.
        threads.push_back(qx::os::Thread::Create(kQueryStackBytes, [&listed, &names, i] {
            listed[i] = Ask(names[i]);
            return 0;
        }));
        // Without a thread of its own, a receiver is asked here.
        if (!threads.back().IsValid()) {
            listed[i] = Ask(names[i]);
        }
    }
    // The threads hold references to listed and names, so all must finish before the results are
    // read or this function returns.
    for (qx::os::Thread& thread : threads) {
        thread.Wait(qx::os::kInfinite);
    }
    // Reported in the order of names, whichever receiver answered first.
    for (const ListedReceiver& receiver : listed) {
        reporter.Listed(receiver);
    }
    return reporter.Result(kExitOk, std::to_string(names.size()) +
                                        (names.size() == 1 ? " receiver" : " receivers") +
                                        " on the bridge.");
}

}  // namespace qx::flashtool
