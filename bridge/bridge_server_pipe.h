// The bridge server's transport on Windows: what its listener, channels and wake-up hold. A
// device is served as the duplex message-mode pipe PATH (\\.\pipe\qxusb-SID-NAME), one
// instance per connection, every instance made with a DACL for the serving user alone.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/bridge_server_transport.h"

namespace qx::os::bridge {

// One connected instance, with a read kept pending in it between receives.
struct ServerChannel::Impl {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE readEvent = nullptr;   // manual-reset: signalled while a read has completed
    HANDLE writeEvent = nullptr;  // manual-reset
    OVERLAPPED read{};
    bool armed = false;
    std::vector<uint8_t> incoming;
    // The one write that may be pending at a time, from its own copy of the message; the
    // channel's sender (under its owner's lock) and the server's wait look at it.
    OVERLAPPED write{};
    bool writing = false;
    std::vector<uint8_t> outgoing;

    // Starts the next read unless one is pending; false when the pipe has ended.
    bool Arm();
    // Whether the pending write (if any) has finished: kSent when none is pending any more,
    // kWouldBlock while it is, kFailed when it failed.
    SendResult FinishWrite();
};

// The instance waiting for the next client, and what every instance is made with.
struct ServerListener::Impl {
    std::string path;
    PSECURITY_DESCRIPTOR descriptor = nullptr;  // the DACL for the serving user alone
    HANDLE instance = INVALID_HANDLE_VALUE;
    HANDLE connectEvent = nullptr;  // manual-reset: signalled once a client has connected
    OVERLAPPED connect{};
    bool connected = false;  // the client came before ConnectNamedPipe was called
    bool open = false;

    // Makes the next instance and starts waiting for its client; the first one with
    // FILE_FLAG_FIRST_PIPE_INSTANCE. False with *error when it cannot be made.
    bool NewInstance(bool first, std::string* error);
    void CloseInstance();
};

struct ServerWake::Impl {
    HANDLE event = nullptr;  // manual-reset
};

}  // namespace qx::os::bridge
