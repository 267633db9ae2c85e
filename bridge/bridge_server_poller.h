// The bridge server's wait for its descriptors (the wake-up event, the listening socket, every
// connection): one epoll set, so that a wait registers nothing anew and costs the same for any
// number of connections.
#pragma once
#include <cstdint>
#include <vector>

#include "bridge/bridge_server_socket.h"

namespace qx::os::bridge {

class Poller {
  public:
    struct Ready {
        uint64_t key = 0;
        bool input = false;   // readable, or its peer is gone
        bool output = false;  // room to send
    };

    // False when the set cannot be made.
    bool Create();
    // Watches fd for input, reported with key; false when it cannot be watched.
    bool Add(int fd, uint64_t key);
    // Watches fd (added with key) for room to send as well, or no longer.
    void WatchOutput(int fd, uint64_t key, bool output);
    // Stops watching fd; call before fd closes.
    void Remove(int fd);
    // Waits until a descriptor is ready and lists those that are (a signal leaves it empty).
    void Wait(std::vector<Ready>* ready);

  private:
    ServerFd epoll_;
};

}  // namespace qx::os::bridge
