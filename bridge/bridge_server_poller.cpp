// Linux implementation of the bridge server's wait: epoll.
#include "bridge/bridge_server_poller.h"

#include <sys/epoll.h>

namespace qx::os::bridge {

namespace {

// Wraps one level-triggered epoll set: a descriptor is registered once with the caller's key, and
// a wait hands those keys back with flags for input and output. Create has to succeed before the
// other calls can work. What does not fit in one wait's array is reported by a later one.
constexpr int kEventsPerWait = 64;

}  // namespace

bool Poller::Create() {
    epoll_ = ServerFd(epoll_create1(EPOLL_CLOEXEC));
    return epoll_.IsValid();
}

bool Poller::Add(int fd, uint64_t key) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    return epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

void Poller::WatchOutput(int fd, uint64_t key, bool output) {
    epoll_event event{};
    event.events = output ? EPOLLIN | EPOLLOUT : EPOLLIN;
    event.data.u64 = key;
    epoll_ctl(epoll_.Get(), EPOLL_CTL_MOD, fd, &event);
}

void Poller::Remove(int fd) {
    epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, fd, nullptr);
}

void Poller::Wait(std::vector<Ready>* ready) {
    epoll_event events[kEventsPerWait];
    int count = epoll_wait(epoll_.Get(), events, kEventsPerWait, -1);
    ready->clear();
    // A failed or interrupted wait gives count -1, so the list just cleared stays empty.
    for (int i = 0; i < count; ++i) {
        uint32_t flags = events[i].events;
        ready->push_back({events[i].data.u64, (flags & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0,
                          (flags & EPOLLOUT) != 0});
    }
}

}  // namespace qx::os::bridge
