// The bridge server: one thread waits on the listener and every connection, checks each
// message and hands requests to the device; completions leave from whichever thread makes them.
#include "bridge/bridge_server.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "bridge/bridge_server_connection.h"
#include "bridge/bridge_server_rules.h"
#include "bridge/bridge_server_transport.h"
#include "bridge/bridge_wire.h"
#include "bytes/little_endian.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/thread.h"

namespace qx::os::bridge {

namespace {

// Runs a loop in which the IO thread waits, accepts clients, flushes waiting output and serves
// each connection that has input: Serve receives a message, Dispatch has it judged, and the
// handlers turn the verdict into a device call or an answer. The connection map and the control
// holder need no lock because they belong to that thread alone. Other threads reach in through
// Post, which queues a numbered command for RunCommands to execute between messages. Start has to
// succeed before Plug or Unplug has any effect, and Stop joins the thread before the state it uses
// can go away.
constexpr uint32_t kThreadStackBytes = 256 * 1024;
// Messages taken from one connection per round, so one busy client cannot starve others.
constexpr int kMessagesPerRound = 32;

enum class CommandKind { kUnplug, kPlug, kStop };

struct Command {
    CommandKind kind;
    uint64_t seq;
};

}  // namespace

struct BridgeServer::Impl {
    std::string path;
    BridgeDevice* device = nullptr;
    ServerListener listener;
    ServerWake wake;
    Thread thread;
    // Atomic because the IO thread changes it while IsPlugged may read it from another thread.
    std::atomic<bool> plugged{false};
    bool running = false;

    // Commands from other threads (and deferred ones from device calls).
    std::mutex commandMutex;
    std::condition_variable commandDone;
    std::deque<Command> commands;
    // Tells whether commands still holds entries, so that Serve can look after each message
    // without taking commandMutex.
    std::atomic<bool> commandsQueued{false};
    uint64_t posted = 0;
    uint64_t finished = 0;
    std::map<uint64_t, std::string> plugErrors;  // seq -> error of a failed Plug

    // IO thread only.
    std::map<uint64_t, std::shared_ptr<ServerConnection>> connections;
    // Ids start at 1 and keep rising across unplug and plug, which leaves 0 free to mean "nobody"
    // in controlHolder.
    uint64_t nextConnection = 1;
    uint64_t controlHolder = 0;
    bool stopping = false;
    // One byte more than the largest message, so an oversized one shows a length above
    // kMaxDatagram instead of passing for a full-sized one.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kMaxDatagram + 1);

    int Run();
    void PollOnce();
    void AcceptAll();
    void Serve(const std::shared_ptr<ServerConnection>& connection);
    bool Dispatch(ServerConnection& connection, size_t length, const uint8_t* writeBody);
    bool HandleOpen(ServerConnection& connection, const Message& message);
    uint32_t OpenStatus(ServerConnection& connection, const std::string& pipe,
                        const Header& header);
    void HandleRequest(ServerConnection& connection, const Message& message, uint32_t asked,
                       const uint8_t* writeBody);
    void HandleReset(ServerConnection& connection, uint32_t id, uint32_t code);
    void CloseConnection(uint64_t id);
    void CloseAll();
    void RunCommands();
    bool DoPlug(std::string* error);
    void DoUnplug();
    bool Post(CommandKind kind, std::string* error);
};

int BridgeServer::Impl::Run() {
    while (!stopping) {
        PollOnce();
        RunCommands();
    }
    // Runs on the IO thread after the last round, so the device gets its Close calls from the same
    // thread as its other calls.
    DoUnplug();
    return 0;
}

void BridgeServer::Impl::PollOnce() {
    // Holds a reference to each connection for the whole round: serving one may close others, and
    // their channels must outlive the raw pointers below. The vectors share one index, so entry i
    // of each describes the same connection.
    std::vector<std::shared_ptr<ServerConnection>> polled;
    std::vector<ServerChannel*> channels;
    // The channels of connections with messages waiting are watched for room, and only those.
    std::vector<bool> wantsOutput;
    for (auto& [id, connection] : connections) {
        polled.push_back(connection);
        channels.push_back(connection->Channel());
        wantsOutput.push_back(connection->WantsToWrite());
    }
    Activity activity = WaitForActivity(wake, listener, channels, wantsOutput);
    if (activity.wake) {
        // Drained before the queues are looked at: a signal that comes later stays set and ends
        // the next wait at once, while draining after the work could swallow it.
        wake.Drain();
    }
    if (activity.listener) {
        AcceptAll();
    }
    for (size_t i = 0; i < polled.size(); ++i) {
        if (activity.writable[i]) {
            polled[i]->Flush();
        }
        // An earlier turn of this loop may have closed this connection, for example through an
        // Unplug run by RunCommands, so it must still be in the map to be served.
        if (activity.channels[i] && connections.count(polled[i]->Id()) != 0) {
            Serve(polled[i]);
            RunCommands();
        }
    }
}

void BridgeServer::Impl::AcceptAll() {
    while (listener.IsOpen()) {
        std::unique_ptr<ServerChannel> channel = listener.Accept();
        if (channel == nullptr) {
            return;
        }
        uint64_t id = nextConnection++;
        connections[id] = std::make_shared<ServerConnection>(id, std::move(channel), &wake);
    }
}

void BridgeServer::Impl::Serve(const std::shared_ptr<ServerConnection>& connection) {
    for (int i = 0; i < kMessagesPerRound; ++i) {
        // Asked again for each message, since an OPEN handled earlier in this same loop may just
        // have granted the handle.
        ReceiveArea area =
            connection->IsGranted() ? device->WriteArea(connection->Handle()) : ReceiveArea{};
        size_t length = 0;
        bool inArea = false;
        ReceiveResult got =
            connection->Channel()->Receive(buffer.data(), buffer.size(), &length, area, &inArea);
        if (got == ReceiveResult::kNone) {
            return;
        }
        // Only a WRITE's body is taken from the area; any other body is judged in the buffer.
        if (inArea && ReadLe16(buffer.data()) != kWrite) {
            // Puts the body right behind its header, so the judging below sees one contiguous
            // message as if the area had not been used.
            std::memcpy(buffer.data() + kHeaderSize, area.data, length - kHeaderSize);
            inArea = false;
        }
        if (got == ReceiveResult::kClosed ||
            !Dispatch(*connection, length, inArea ? area.data : nullptr)) {
            CloseConnection(connection->Id());
            return;
        }
        // A device call may have queued an Unplug or Plug; leaving here lets PollOnce run it
        // before another message is taken. Unread messages stay in the channel.
        if (connections.count(connection->Id()) == 0 || commandsQueued) {
            return;
        }
    }
}

// False when the connection must close. writeBody: where a WRITE's body was received, when
// not in the buffer.
bool BridgeServer::Impl::Dispatch(ServerConnection& connection, size_t length,
                                  const uint8_t* writeBody) {
    // The judge gets only this view of the connection. The lambda takes the connection's mutex on
    // each question, because completions on other threads remove ids at the same time.
    ConnectionView view{connection.SawOpen(), connection.Handle().IsControl(),
                        [&connection](uint32_t id) { return connection.IsPending(id); }};
    Judgement judgement = JudgeMessage(buffer.data(), length, view);
    const Message& message = judgement.message;
    switch (judgement.verdict) {
        case Verdict::kClose:
            return false;
        case Verdict::kReject:
            return connection.SendUntracked(message.header.id, judgement.status);
        case Verdict::kOpen:
            return HandleOpen(connection, message);
        case Verdict::kReset:
            HandleReset(connection, message.header.id,
                        message.header.kind == kCancel ? 0 : message.header.a);
            return true;
        case Verdict::kRequest:
            HandleRequest(connection, message, judgement.asked, writeBody);
            return true;
    }
    return false;
}

// Returns true only for a granted open whose OPENED was sent. A refused client still gets its
// status first, then the false result makes Serve close the connection.
bool BridgeServer::Impl::HandleOpen(ServerConnection& connection, const Message& message) {
    std::string pipe = OpenedPipeName(message);
    uint32_t status = OpenStatus(connection, pipe, message.header);
    // Recorded before the answer goes out: if sending fails, CloseConnection finds the handle
    // granted, tells the device and frees the control device again.
    connection.SetOpened(pipe, status == kSuccess);
    if (status == kSuccess && pipe.empty()) {
        controlHolder = connection.Id();
    }
    return connection.SendOpened(status) && status == kSuccess;
}

uint32_t BridgeServer::Impl::OpenStatus(ServerConnection& connection, const std::string& pipe,
                                        const Header& header) {
    // Built by hand because the connection's own handle has no pipe name until SetOpened. If
    // connection 3 holds the control device, an open of it by connection 5 gets kSharingViolation
    // and reaches the device only as OpenRefused.
    BridgeHandle handle{connection.Id(), pipe};
    uint32_t refused = kSuccess;
    if (pipe.empty() && controlHolder != 0) {
        refused = kSharingViolation;
    } else if (!pipe.empty() && !IsValidPipeName(pipe)) {
        refused = kNotFound;
    }
    if (refused != kSuccess) {
        device->OpenRefused(handle, refused);
        return refused;
    }
    return device->Open(handle, header.a, header.b);
}

void BridgeServer::Impl::HandleRequest(ServerConnection& connection, const Message& message,
                                       uint32_t asked, const uint8_t* writeBody) {
    const Header& header = message.header;
    // Tracked before the device is called, since the device may complete the request inside that
    // call and Complete has to find it pending.
    BridgeRequest request = connection.Track(header.id, header.kind, asked);
    if (header.kind == kWrite) {
        device->Write(request, writeBody != nullptr ? writeBody : message.body, message.bodyLength);
    } else if (header.kind == kRead) {
        device->Read(request);
    } else {
        device->Control(request, header.a, message.body, message.bodyLength);
    }
}

// Rule of resets and cancels: every other pending request completes first, with 995.
void BridgeServer::Impl::HandleReset(ServerConnection& connection, uint32_t id, uint32_t code) {
    // Marks the requests done and sends their completions, the one for id included, before the
    // device is told. A device that completes one of them from now on gets false and nothing is
    // sent twice.
    std::vector<AbortedRequest> aborted = connection.AbortAllThenComplete(id);
    device->Cancelled(connection.Handle(), code, aborted);
}

// Ends one connection; an id no longer in the map is ignored. Shutdown comes before the device's
// Close, so completions the device attempts in that call send nothing. Close goes only to granted
// handles, which pairs it with a successful Open.
void BridgeServer::Impl::CloseConnection(uint64_t id) {
    auto it = connections.find(id);
    if (it == connections.end()) {
        return;
    }
    std::shared_ptr<ServerConnection> connection = it->second;
    connections.erase(it);
    connection->Shutdown();
    if (controlHolder == id) {
        controlHolder = 0;
    }
    if (connection->IsGranted()) {
        device->Close(connection->Handle());
    }
}

void BridgeServer::Impl::CloseAll() {
    // Starts from the front each time because CloseConnection erases the entry, which would
    // invalidate a running iterator.
    while (!connections.empty()) {
        CloseConnection(connections.begin()->first);
    }
}

void BridgeServer::Impl::RunCommands() {
    std::unique_lock lock(commandMutex);
    while (!commands.empty()) {
        Command command = commands.front();
        commands.pop_front();
        commandsQueued = !commands.empty();
        // The commands run unlocked: closing connections calls the device, which may call Unplug
        // or Plug, and Post would then block on this mutex in its own thread.
        lock.unlock();
        std::string error;
        if (command.kind == CommandKind::kStop) {
            stopping = true;
        } else if (command.kind == CommandKind::kUnplug) {
            DoUnplug();
        } else if (!DoPlug(&error)) {
            std::lock_guard errorLock(commandMutex);
            // Stored before finished moves on, so the waiting Post finds the error when it wakes.
            plugErrors[command.seq] = error;
        }
        lock.lock();
        finished = command.seq;
        commandDone.notify_all();
    }
}

// Plugging while the listener is open succeeds and changes nothing. Start calls this on its own
// thread before the IO thread exists; later calls come through RunCommands.
bool BridgeServer::Impl::DoPlug(std::string* error) {
    if (listener.IsOpen()) {
        return true;
    }
    if (!listener.Open(path, error)) {
        return false;
    }
    plugged = true;
    return true;
}

// Unplugged before any connection closes, so a client that sees its connection end finds the
// device gone.
void BridgeServer::Impl::DoUnplug() {
    plugged = false;
    listener.Close();
    CloseAll();
}

// Queues a command for the IO thread; waits for it unless called on that thread.
bool BridgeServer::Impl::Post(CommandKind kind, std::string* error) {
    std::unique_lock lock(commandMutex);
    uint64_t seq = ++posted;
    commands.push_back({kind, seq});
    commandsQueued = true;
    // Waiting here would block the thread that has to run the command. True then means only that
    // it was queued, so a Plug made inside a device call does not learn of a failure.
    if (thread.IsCurrent()) {
        return true;
    }
    wake.Signal();
    // Commands finish in the order of their numbers, so "at least" is enough: a waiter for 4 that
    // wakes when finished is already 5 still returns.
    commandDone.wait(lock, [&] { return finished >= seq; });
    auto failed = plugErrors.find(seq);
    if (failed == plugErrors.end()) {
        return true;
    }
    if (error != nullptr) {
        *error = failed->second;
    }
    plugErrors.erase(failed);
    return false;
}

ReceiveArea BridgeDevice::WriteArea(const BridgeHandle&) {
    return {};
}

BridgeServer::BridgeServer() : impl_(std::make_unique<Impl>()) {}

BridgeServer::~BridgeServer() {
    // The thread uses a plain pointer to Impl, so it must have ended before impl_ is destroyed.
    // Without a running server this does nothing.
    Stop();
}

bool BridgeServer::Start(const std::string& dir, const std::string& name, BridgeDevice* device,
                         std::string* error) {
    if (impl_->running) {
        *error = "the bridge server is already running";
        return false;
    }
    if (!IsValidDeviceName(name)) {
        *error = "\"" + name + "\" is not a device name (1 to 32 letters, digits, - and _)";
        return false;
    }
    if (!EnsureBridgeDirectory(dir)) {
        *error = DescribeDirectoryCheck(dir, CheckBridgeDirectory(dir));
        return false;
    }
    impl_->path = ServedPath(dir, name);
    impl_->device = device;
    impl_->wake.Create();
    // The first plug happens on the caller's thread, so a socket that cannot be made is reported
    // by Start itself.
    if (!impl_->wake.IsValid() || !impl_->DoPlug(error)) {
        if (!impl_->wake.IsValid()) {
            *error = "cannot create the server's wake-up event";
        }
        return false;
    }
    // Left true by an earlier Stop; without the reset a restarted thread would leave its loop at
    // once.
    impl_->stopping = false;
    impl_->thread = Thread::Create(kThreadStackBytes, [impl = impl_.get()] { return impl->Run(); });
    if (!impl_->thread.IsValid()) {
        // Only the listener needs undoing, as no connection can exist before the IO thread accepts
        // one.
        impl_->listener.Close();
        impl_->plugged = false;
        *error = "cannot start the bridge server's thread";
        return false;
    }
    impl_->running = true;
    return true;
}

void BridgeServer::Stop() {
    if (!impl_->running) {
        return;
    }
    impl_->Post(CommandKind::kStop, nullptr);
    // The stop command counts as finished before Run closes the connections, so only the thread's
    // end shows that the device will get no more calls.
    impl_->thread.Wait(kInfinite);
    impl_->thread = Thread();
    impl_->running = false;
}

void BridgeServer::Unplug() {
    if (impl_->running) {
        impl_->Post(CommandKind::kUnplug, nullptr);
    }
}

bool BridgeServer::Plug(std::string* error) {
    if (!impl_->running) {
        if (error != nullptr) {
            *error = "the bridge server is not running";
        }
        return false;
    }
    return impl_->Post(CommandKind::kPlug, error);
}

bool BridgeServer::IsPlugged() const {
    return impl_->plugged;
}

std::string BridgeServer::SocketPath() const {
    return impl_->path;
}

}  // namespace qx::os::bridge
