// The bridge daemon's loop: hotplug events in, the served receiver's bridge server up or down.
#include "tools/quenstral-usb-bridge/bridge_daemon.h"

#include <cstdio>

#include "bridge/bridge_wire.h"
#include "platform/os/bridge_dir.h"

namespace qx::usbbridge {

// One receiver being served. The server stops first, so no request reaches the device once
// it shuts down; the USB handle goes last, when no transfer is left on it.
struct BridgeDaemon::Served {
    // Taken from the arrival event. Left compares it, so the departure of another matching
    // receiver does not end this one's service.
    uint64_t key = 0;
    std::string where;
    // Declaration order matters from here on: members are destroyed in reverse, server, then
    // device, then usb, and each is started with a raw pointer to the one declared before it.
    std::unique_ptr<UsbDeviceHandle> usb;
    std::unique_ptr<UsbBridgeDevice> device;
    os::bridge::BridgeServer server;

    ~Served() {
        server.Stop();
        // Null when Serve gave up before making the device, as when the interface is not found.
        if (device) {
            device->Shutdown();
        }
    }
};

namespace {

std::string InterfaceList(const UsbDescriptors& descriptors) {
    std::string list;
    for (const UsbInterfaceInfo& info : descriptors.interfaces) {
        list += (list.empty() ? "" : ", ") + std::to_string(info.number);
    }
    return list.empty() ? "none" : list;
}

std::string PipeList(const PipeMap& pipes) {
    std::string list;
    for (const auto& [name, endpoint] : pipes) {
        list += (list.empty() ? "" : " ") + name + "=" + EndpointText(endpoint.address);
    }
    return list;
}

}  // namespace

std::string IdText(uint16_t vendorId, uint16_t productId) {
    // Four digits, a colon, four digits and the terminator take 10 of the 16 bytes; ids 0x1a2b and
    // 0x3 give "1a2b:0003".
    char text[16];
    std::snprintf(text, sizeof(text), "%04x:%04x", vendorId, productId);
    return text;
}

BridgeDaemon::BridgeDaemon(UsbBackend* backend, DaemonOptions options, BridgeTrace* trace,
                           LogLine log)
    : backend_(backend), options_(std::move(options)), trace_(trace), log_(std::move(log)) {}

BridgeDaemon::~BridgeDaemon() {
    // The watch ends first, so no event can call Post on a daemon that is going away. This also
    // covers a daemon that was started but never run; after Run there is nothing left to stop.
    backend_->StopWatch();
    StopServing();
}

// Settles the name and directory before it watches, because events may come in before StartWatch
// returns. They wait in events_ until Run takes them.
bool BridgeDaemon::Start(std::string* error) {
    dir_ = options_.bridgeDir.empty() ? os::bridge::DefaultBridgeDirectory() : options_.bridgeDir;
    if (!os::bridge::IsValidDeviceName(options_.deviceName)) {
        *error = "\"" + options_.deviceName +
                 "\" is not a device name (1 to 32 letters, digits, - and _)";
        return false;
    }
    // The second check is made only to learn the reason for the message.
    if (!os::bridge::EnsureBridgeDirectory(dir_)) {
        *error = os::bridge::DescribeDirectoryCheck(dir_, os::bridge::CheckBridgeDirectory(dir_));
        return false;
    }
    if (!backend_->StartWatch(
            options_.vendorId, options_.productId,
            [this](const HotplugEvent& event) { Post(event); }, error)) {
        return false;
    }
    Log("waiting for the receiver " + IdText(options_.vendorId, options_.productId) +
        ", to serve it as " + SocketPath());
    return true;
}

// Takes one event at a time in order of arrival and handles it on this thread, which is why
// served_ needs no lock.
void BridgeDaemon::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        // The predicate also catches an event or a stop that came before this wait began, whose
        // notification nobody heard.
        wake_.wait(lock, [this] { return stop_ || !events_.empty(); });
        // Tested before the queue is read, so a stop drops the events still waiting.
        if (stop_) {
            break;
        }
        HotplugEvent event = events_.front();
        events_.pop_front();
        // Opening a device and starting or stopping its server happen unlocked, so Post and
        // RequestStop do not wait for them.
        lock.unlock();
        if (event.kind == HotplugEvent::Kind::kArrived) {
            Arrived(event);
        } else {
            Left(event);
        }
        lock.lock();
    }
    // Must be released before StopWatch, which waits for a sink call in progress; that call is
    // Post, which needs mutex_, and the two would block each other.
    lock.unlock();
    backend_->StopWatch();
    StopServing();
}

void BridgeDaemon::RequestStop() {
    // Setting the flag under the lock keeps it from falling between Run's test and its sleep,
    // where the wakeup would be lost.
    std::lock_guard lock(mutex_);
    stop_ = true;
    wake_.notify_all();
}

std::string BridgeDaemon::SocketPath() const {
    return dir_ + "/" + options_.deviceName;
}

void BridgeDaemon::Post(const HotplugEvent& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    wake_.notify_all();
}

void BridgeDaemon::Arrived(const HotplugEvent& event) {
    std::string ids = IdText(options_.vendorId, options_.productId);
    // A repeated arrival of the receiver already served must not open it a second time.
    if (served_ && served_->key == event.key) {
        return;
    }
    if (served_) {
        Log("another receiver " + ids + " arrived at " + event.where + "; it is left alone while " +
            "the one at " + served_->where + " is served");
        return;
    }
    OpenResult opened = backend_->Open(event.key);
    if (opened.error == OpenError::kAccessDenied) {
        Log("cannot open the receiver " + ids + " at " + event.where +
            ": permission denied; install the udev rule (see docs/usb-bridge.md), then unplug "
            "the receiver and plug it in again");
    } else if (opened.error != OpenError::kNone) {
        Log("cannot open the receiver " + ids + " at " + event.where + ": " + opened.detail);
    } else {
        // Serve returns null on failure, which leaves served_ empty, so a later arrival is tried
        // afresh.
        served_ = Serve(event, std::move(opened));
    }
}

// Builds usb, device and server in that order, each needing the one before. An early return
// destroys the partly built Served, which also lets go of the USB handle.
std::unique_ptr<BridgeDaemon::Served> BridgeDaemon::Serve(const HotplugEvent& event,
                                                          OpenResult opened) {
    auto served = std::make_unique<Served>();
    served->key = event.key;
    served->where = event.where;
    served->usb = std::move(opened.handle);
    const UsbDescriptors& descriptors = served->usb->Descriptors();
    const UsbInterfaceInfo* interface = descriptors.FindInterface(options_.interfaceNumber);
    if (interface == nullptr) {
        Log("the receiver at " + event.where + " has no interface " +
            std::to_string(options_.interfaceNumber) + " (it has " + InterfaceList(descriptors) +
            "); choose one with --interface");
        return nullptr;
    }
    std::vector<std::string> warnings;
    PipeMap pipes = ResolvePipes(*interface, options_.pipes, &warnings);
    for (const std::string& warning : warnings) {
        Log(warning);
    }
    // Made before the device because pipes is moved into it below and would be empty for the log
    // line.
    std::string pipeList =
        pipes.empty() ? "no pipes: the interface has no bulk endpoints" : PipeList(pipes);
    served->device = std::make_unique<UsbBridgeDevice>(
        served->usb.get(), DeviceSetup{options_.interfaceNumber, std::move(pipes), trace_, log_});
    std::string error;
    if (!served->server.Start(dir_, options_.deviceName, served->device.get(), &error)) {
        Log("cannot serve the receiver at " + event.where + ": " + error);
        return nullptr;
    }
    Log("the receiver at " + event.where + " is served as " + SocketPath() + " (" + pipeList + ")");
    return served;
}

void BridgeDaemon::Left(const HotplugEvent& event) {
    // Departures of receivers that were never served, or that failed to open, end here without a
    // log line.
    if (!served_ || served_->key != event.key) {
        return;
    }
    StopServing();
    Log("the receiver at " + event.where + " left; " + options_.deviceName + " is unplugged");
}

void BridgeDaemon::StopServing() {
    // All the teardown is in ~Served; with nothing served this does nothing.
    served_.reset();
}

void BridgeDaemon::Log(const std::string& line) const {
    if (log_) {
        log_(line);
    }
}

}  // namespace qx::usbbridge
