// The reference transport of the benchmarks: a bare SOCK_SEQPACKET socketpair whose far end
// answers every request at once, as a bridge server with nothing behind it would.
#pragma once
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace qx::bench {

class SocketpairEcho {
  public:
    SocketpairEcho();
    ~SocketpairEcho();
    SocketpairEcho(const SocketpairEcho&) = delete;
    SocketpairEcho& operator=(const SocketpairEcho&) = delete;

    bool Ok() const { return ok_; }
    // One WRITE datagram (the 16-byte header, then length bytes sent straight from data) and
    // its 16-byte completion, which carries the count: the count, or -1.
    int32_t Write(const void* data, uint32_t length);
    // One READ of length bytes and its completion, which carries that many zero bytes: the
    // count, or -1.
    int32_t Read(void* into, uint32_t length);

  private:
    int32_t Exchange(uint16_t kind, uint32_t a, const void* body, uint32_t length, void* into);

    int fds_[2] = {-1, -1};
    std::thread echo_;
    std::vector<uint8_t> reply_;
    uint32_t nextId_ = 1;
    bool ok_ = false;
};

}  // namespace qx::bench
