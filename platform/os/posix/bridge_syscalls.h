// The one seam through which the bridge client reaches the system: a table of the calls it
// makes, which a test can replace to make any of them fail or return short without a server.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>

namespace qx::os::bridge {

struct SystemCalls {
    int (*socket)(int domain, int type, int protocol);
    int (*connect)(int fd, const sockaddr* address, socklen_t length);
    int (*setsockopt)(int fd, int level, int name, const void* value, socklen_t length);
    int (*getsockopt)(int fd, int level, int name, void* value, socklen_t* length);
    ssize_t (*sendmsg)(int fd, const msghdr* message, int flags);
    ssize_t (*recvmsg)(int fd, msghdr* message, int flags);
    int (*poll)(pollfd* fds, nfds_t count, int timeoutMs);
    int (*shutdown)(int fd, int how);
    int (*close)(int fd);
    // Memory for a transfer's completion event; nullptr when none is left. Freed with free().
    void* (*allocateEvent)(size_t bytes);
};

// The system's own calls.
const SystemCalls& DefaultSystemCalls();

// The table in use. Tests install their own with SetSystemCalls (nullptr restores the
// defaults); the table must outlive its use, and is swapped only while no handle is in use.
const SystemCalls& Sys();
void SetSystemCalls(const SystemCalls* calls);

}  // namespace qx::os::bridge
