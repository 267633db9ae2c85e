// A scripted bridge server for tests of the bridge client and the device layer: a small
// device with settable answers (open statuses, probe status, read replies, held requests,
// unanswered resets), hooks for raw or malformed datagrams, and a log of every message.
#pragma once
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_wire.h"
#include "platform/os/bridge_dir.h"

namespace qx::test {

namespace wire = qx::os::bridge;

// The messages of UsbDevice::Open on a receiver with nothing waiting: OPEN of the control
// device, its probe, OPEN of PIPE01 and of PIPE00, then the drain's READ on PIPE00 and the
// pipe reset that ends it.
inline constexpr size_t kOpenAndDrainMessages = 6;

// One message the server received.
struct Request {
    uint64_t connection = 0;  // 1, 2, ... in the order of connecting
    std::string pipe;         // the connection's pipe once opened ("" for the control device)
    wire::Header header;
    std::vector<uint8_t> body;
};

// One connection as a script sees it.
struct Peer {
    int fd = -1;
    uint64_t id = 0;
    bool opened = false;
    bool control = false;
    std::string pipe;
    std::vector<Request> held;

    void SendRaw(const void* data, size_t length) const { ::send(fd, data, length, MSG_NOSIGNAL); }
    void Send(const wire::Header& header, const void* body = nullptr, size_t length = 0) const {
        std::vector<uint8_t> datagram = wire::EncodeMessage(header, body, length);
        SendRaw(datagram.data(), datagram.size());
    }
    void Complete(const Request& request, uint32_t status, uint32_t count,
                  const void* data = nullptr) const {
        wire::Header header{wire::kComplete, wire::kProtocolVersion, request.header.id, status,
                            count};
        Send(header, data, data != nullptr ? count : 0);
    }
    // Ends the connection from the server's side.
    void Close() {
        ::close(fd);
        fd = -1;
    }
    // Completes every held request with 995 and no bytes, as a reset or cancel does.
    void AbortHeld() {
        for (const Request& request : held) {
            Complete(request, wire::kAborted, 0);
        }
        held.clear();
    }
};

// How the scripted device answers. Changed by tests through ScriptedBridge::Script.
struct DeviceScript {
    std::map<std::string, uint32_t> openStatus;  // by pipe name, "" the control device
    uint32_t probeStatus = 0;                    // the status of 0x220004
    bool holdWrites = false;                     // writes stay pending until reset or cancel
    std::optional<uint32_t> writeCount;          // count reported for writes (else the length)
    bool answerResets = true;                    // false: 0x22002C and CANCEL are never answered
    bool answerOpens = true;                     // false: OPEN is never answered
    // Replies for reads, by pipe; a read with no reply queued is held.
    std::map<std::string, std::deque<std::vector<uint8_t>>> replies;
    // Replies a receiver makes to requests: each write on PIPE01 moves the first of them to
    // the replies of PIPE00 (to a read held there, if any).
    std::deque<std::vector<uint8_t>> answers;
    // Runs first for OPEN; true when it answered the OPEN itself.
    std::function<bool(Peer& peer, const Request& request)> openHook;
    // Runs first for every message after OPEN; true when it handled the message itself.
    std::function<bool(Peer& peer, const Request& request)> hook;
};

class ScriptedBridge {
  public:
    explicit ScriptedBridge(std::string name = "QXUSB-0") : name_(std::move(name)) {
        char pattern[] = "/tmp/qx-bridge-XXXXXX";
        dir_ = mkdtemp(pattern);
        wire::SetBridgeDirectory(dir_);
        wakeFd_ = eventfd(0, EFD_CLOEXEC);
        Plug();
        thread_ = std::thread([this] { Run(); });
    }

    ~ScriptedBridge() {
        uint64_t one = 1;
        (void)!write(wakeFd_, &one, sizeof one);
        thread_.join();
        CloseAll();
        close(wakeFd_);
        wire::SetBridgeDirectory("");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    const std::string& Dir() const { return dir_; }
    std::string SocketPath() const { return dir_ + "/" + name_; }

    // Changes the device's answers; runs under the server's lock.
    void Script(const std::function<void(DeviceScript&)>& change) {
        std::lock_guard lock(mutex_);
        change(script_);
    }

    std::vector<Request> Log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

    // Messages of the given kind (and, for CONTROL, code) in the log.
    size_t Count(uint16_t kind, std::optional<uint32_t> code = std::nullopt) const {
        std::vector<Request> log = Log();
        return std::count_if(log.begin(), log.end(), [&](const Request& r) {
            return r.header.kind == kind && (!code || r.header.a == *code);
        });
    }

    // Connections the server has seen end, from either side.
    size_t Closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // Waits (up to a generous limit) until pred holds for the log.
    bool WaitUntil(const std::function<bool()>& pred) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            lock.unlock();
            bool done = pred();
            lock.lock();
            return done;
        });
    }

    // Pulls the cable: every connection closes and the socket goes away.
    void Unplug() {
        std::unique_lock lock(mutex_);
        unplugRequested_ = true;
        uint64_t one = 1;
        (void)!write(wakeFd_, &one, sizeof one);
        changed_.wait(lock, [&] { return !unplugRequested_; });
    }

  private:
    void Plug() {
        listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, SocketPath().c_str(), sizeof address.sun_path - 1);
        bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listenFd_, 16);
    }

    void CloseAll() {
        for (auto& peer : peers_) {
            close(peer->fd);
        }
        peers_.clear();
        if (listenFd_ >= 0) {
            close(listenFd_);
            unlink(SocketPath().c_str());
            listenFd_ = -1;
        }
    }

    void Run() {
        std::vector<uint8_t> buffer(wire::kMaxDatagram + 1024);
        for (;;) {
            std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
            if (listenFd_ >= 0) {
                fds.push_back({listenFd_, POLLIN, 0});
            }
            for (auto& peer : peers_) {
                fds.push_back({peer->fd, POLLIN, 0});
            }
            poll(fds.data(), fds.size(), -1);
            std::lock_guard lock(mutex_);
            if (fds[0].revents != 0) {
                uint64_t count;
                (void)!read(wakeFd_, &count, sizeof count);
                if (!unplugRequested_) {
                    return;
                }
                closed_ += peers_.size();
                CloseAll();
                unplugRequested_ = false;
                changed_.notify_all();
                continue;
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0) {
                    continue;
                }
                if (fds[i].fd == listenFd_) {
                    Accept();
                } else {
                    Receive(fds[i].fd, buffer);
                }
            }
            changed_.notify_all();
        }
    }

    void Accept() {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            auto peer = std::make_unique<Peer>();
            peer->fd = fd;
            peer->id = ++connections_;
            peers_.push_back(std::move(peer));
        }
    }

    void Receive(int fd, std::vector<uint8_t>& buffer) {
        auto it = std::find_if(peers_.begin(), peers_.end(), [&](auto& p) { return p->fd == fd; });
        if (it == peers_.end()) {
            return;
        }
        Peer& peer = **it;
        ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        wire::Message message;
        if (n <= 0 || wire::ParseMessage(buffer.data(), n, &message) != wire::ParseResult::kOk) {
            if (n < 0 && errno == EAGAIN) {
                return;
            }
            Drop(it);
            return;
        }
        Request request{peer.id, peer.pipe, message.header,
                        std::vector<uint8_t>(message.body, message.body + message.bodyLength)};
        log_.push_back(request);
        if (!peer.opened) {
            HandleOpen(peer, request);
        } else if (!script_.hook || !script_.hook(peer, request)) {
            HandleRequest(peer, request);
        }
        if (peer.fd < 0) {
            Drop(std::find_if(peers_.begin(), peers_.end(), [&](auto& p) { return p->fd < 0; }));
        }
    }

    void Drop(std::vector<std::unique_ptr<Peer>>::iterator it) {
        if ((*it)->control) {
            controlHeld_ = false;
        }
        if ((*it)->fd >= 0) {
            close((*it)->fd);
        }
        peers_.erase(it);
        ++closed_;
    }

    void HandleOpen(Peer& peer, const Request& request) {
        if (!script_.answerOpens || (script_.openHook && script_.openHook(peer, request))) {
            return;
        }
        std::string pipe(request.body.begin(), request.body.end());
        uint32_t status = script_.openStatus.count(pipe) ? script_.openStatus[pipe] : 0;
        if (pipe.empty() && status == 0 && controlHeld_) {
            status = wire::kSharingViolation;
        }
        peer.Send(wire::Header{wire::kOpened, wire::kProtocolVersion, 0, status, 0});
        if (status != 0) {
            peer.Close();
            return;
        }
        peer.opened = true;
        peer.pipe = pipe;
        peer.control = pipe.empty();
        controlHeld_ = controlHeld_ || peer.control;
    }

    void HandleRequest(Peer& peer, const Request& request) {
        switch (request.header.kind) {
            case wire::kWrite:
                if (script_.holdWrites) {
                    peer.held.push_back(request);
                } else {
                    uint32_t size = static_cast<uint32_t>(request.body.size());
                    peer.Complete(request, 0, script_.writeCount.value_or(size));
                }
                if (peer.pipe == "PIPE01" && !script_.answers.empty()) {
                    Answer();
                }
                break;
            case wire::kRead:
                HandleRead(peer, request);
                break;
            case wire::kControl:
                HandleControl(peer, request);
                break;
            case wire::kCancel:
                if (script_.answerResets) {
                    peer.AbortHeld();
                    peer.Complete(request, 0, 0);
                }
                break;
        }
    }

    void HandleRead(Peer& peer, const Request& request) {
        auto& queue = script_.replies[peer.pipe];
        if (queue.empty()) {
            peer.held.push_back(request);
            return;
        }
        std::vector<uint8_t> reply = std::move(queue.front());
        queue.pop_front();
        uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(reply.size()), request.header.a);
        peer.Complete(request, 0, count, reply.data());
    }

    // The next answer goes to PIPE00: to the first read held there, else to its replies.
    void Answer() {
        script_.replies["PIPE00"].push_back(std::move(script_.answers.front()));
        script_.answers.pop_front();
        for (auto& other : peers_) {
            auto held = std::find_if(other->held.begin(), other->held.end(),
                                     [](const Request& r) { return r.header.kind == wire::kRead; });
            if (other->pipe == "PIPE00" && held != other->held.end()) {
                Request read = *held;
                other->held.erase(held);
                HandleRead(*other, read);
                return;
            }
        }
    }

    void HandleControl(Peer& peer, const Request& request) {
        uint32_t code = request.header.a;
        if (code == wire::kControlResetPipe) {
            if (script_.answerResets) {
                peer.AbortHeld();
                peer.Complete(request, 0, 0);
            }
        } else if (code == wire::kControlQueryInfo) {
            std::vector<uint8_t> info(request.header.b, 0x5A);
            peer.Complete(request, script_.probeStatus, request.header.b, info.data());
        } else {
            peer.Complete(request, 0, 0);
        }
    }

    std::string name_;
    std::string dir_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    DeviceScript script_;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::vector<Request> log_;
    uint64_t connections_ = 0;
    size_t closed_ = 0;
    bool controlHeld_ = false;
    bool unplugRequested_ = false;
};

}  // namespace qx::test
