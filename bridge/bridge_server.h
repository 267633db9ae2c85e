// The server side of the driver bridge: listens on DIR/NAME, checks peers, speaks the
// message protocol and hands each request to a BridgeDevice, which completes it when it likes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx::os::bridge {

// One successful (or attempted) open: a connection of the server.
struct BridgeHandle {
    uint64_t connection = 0;  // unique within one server's life
    std::string pipe;         // "PIPE00", ...; empty for the control device
    bool IsControl() const { return pipe.empty(); }
};

// A request a device holds until it completes it. Copies share one request; complete it from
// any thread. The first completion wins: later ones (and completions after the server aborted
// the request, the connection closed or the server stopped) return false and send nothing.
class BridgeRequest {
  public:
    BridgeRequest() = default;
    uint32_t Id() const;
    uint16_t Kind() const;
    const BridgeHandle& Handle() const;
    // READ and CONTROL: the bytes asked; WRITE: the body's length.
    uint32_t Asked() const;

    // Sends COMPLETE with status and count; data (READ and CONTROL output) is count bytes.
    // Count is clipped to what was asked.
    bool Complete(uint32_t status, uint32_t count, const void* data = nullptr);
    // Bytes moved so far, reported if the request is aborted before it completes.
    void SetProgress(uint32_t count);
    bool IsValid() const { return state_ != nullptr; }

    struct State;
    explicit BridgeRequest(std::shared_ptr<State> state) : state_(std::move(state)) {}

  private:
    std::shared_ptr<State> state_;
};

// A request the server completed with 995 because of a pipe reset or a CANCEL.
struct AbortedRequest {
    uint32_t id = 0;
    uint16_t kind = 0;
    uint32_t asked = 0;
    uint32_t count = 0;  // the bytes moved so far
};

// Memory a device lends the server to receive a WRITE's body into (see WriteArea).
struct ReceiveArea {
    uint8_t* data = nullptr;
    size_t length = 0;
};

// What a device offers the server. The server calls it from its own thread, never while it
// holds a lock a completion needs, so a device may complete requests inside these calls.
class BridgeDevice {
  public:
    virtual ~BridgeDevice() = default;

    // Where the server may receive the body of the next WRITE on handle, so that the device
    // keeps its bytes without copying them: Write's data then points there. Asked before
    // each receive on a granted handle; none (the default) makes the server receive into its
    // own buffer. The memory must stay valid until the next call of WriteArea or the server
    // stops, and what it holds is the device's only through Write: the server may receive
    // other messages there too.
    virtual ReceiveArea WriteArea(const BridgeHandle& handle);

    // An OPEN the server did not refuse itself; the result is OPENED's status (0 grants it).
    virtual uint32_t Open(const BridgeHandle& handle, uint32_t access, uint32_t sharing) = 0;
    // An OPEN the server refused itself (status 32: the control device is held).
    virtual void OpenRefused(const BridgeHandle& handle, uint32_t status) = 0;
    // A granted handle ended: the client closed it, or the server unplugged or stopped.
    virtual void Close(const BridgeHandle& handle) = 0;

    // The body is valid only during the call.
    virtual void Write(BridgeRequest request, const uint8_t* data, size_t length) = 0;
    virtual void Read(BridgeRequest request) = 0;
    virtual void Control(BridgeRequest request, uint32_t code, const uint8_t* input,
                         size_t inputLength) = 0;

    // A pipe reset (code 0x22002C) or a CANCEL (code 0) on handle: every other pending request
    // of the handle has just been completed with 995 (listed in aborted); the reset or cancel
    // itself completes with 0 right after this call.
    virtual void Cancelled(const BridgeHandle& handle, uint32_t code,
                           const std::vector<AbortedRequest>& aborted) = 0;
};

class BridgeServer {
  public:
    BridgeServer();
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Makes (or checks) dir, creates the socket dir/name and starts serving device, which must
    // outlive the server. False with *error (one line) when the dir fails its check, the name
    // is not a device name, or the socket cannot be made (something listens on it already).
    bool Start(const std::string& dir, const std::string& name, BridgeDevice* device,
               std::string* error);
    // Closes every connection, removes the socket and ends the server's thread. Not to be
    // called from inside a device call (it waits for that thread).
    void Stop();

    // Unplug closes every connection and removes the socket; Plug creates it again. Both may
    // be called from any thread; called from inside a device call they take effect when the
    // call returns. Otherwise they return once done. Do not call them while holding a lock
    // that the device's calls take.
    void Unplug();
    bool Plug(std::string* error = nullptr);
    bool IsPlugged() const;

    std::string SocketPath() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qx::os::bridge
