// bridge_vs_socketpair: 60,000-byte UsbPipe::Write transfers to the emulator through the driver
// bridge, against the same datagrams over a bare SOCK_SEQPACKET socketpair whose far end
// echoes the count, one transfer at a time in both.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/usb_device.h"
#include "emulator/emulator.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/bridge_wire.h"

namespace {

constexpr uint32_t kChunk = 60000;
constexpr uint32_t kHeader = 12;
// Data writes of one image: the first carries the 12-byte header.
constexpr uint32_t kWritesPerImage = 200;
constexpr uint32_t kImageLength = (kChunk - kHeader) + kChunk * (kWritesPerImage - 1);

void PutLe32(uint8_t* p, uint32_t v) {
    qx::os::bridge::WriteLe32(p, v);
}

// A receiver emulator on a private bridge directory with the utility's device open on it.
class EmulatedReceiver {
  public:
    EmulatedReceiver() {
        char pattern[] = "/tmp/qx-bench-XXXXXX";
        dir_ = mkdtemp(pattern);
        chmod(dir_.c_str(), 0700);
        qx::emu::EmulatorOptions options;
        options.bridgeDir = dir_;
        options.programmingMs = 0;
        if (std::getenv("QX_BENCH_LOG") != nullptr) {
            options.log = &std::cerr;
        }
        emulator_ = std::make_unique<qx::emu::Emulator>(options);
        std::string error;
        ok_ = emulator_->Start(&error);
        qx::os::bridge::SetBridgeDirectory(dir_);
        ok_ = ok_ && device_.Open() == 1;
    }
    ~EmulatedReceiver() {
        device_.Close();
        emulator_->Stop();
        std::string command = "rm -rf '" + dir_ + "'";
        std::system(command.c_str());
    }
    bool Ok() const { return ok_; }
    UsbDevice& Device() { return device_; }

    // Announces an image and leaves the device waiting for its data message.
    bool BeginImage() {
        uint8_t prep[12] = {};
        PutLe32(prep, 12);
        prep[4] = 5;
        PutLe32(prep + 8, kImageLength);
        uint8_t reply[8];
        return device_.Write(prep, 12, 5000) == 12 && device_.Read(reply, 8, 5000) == 8 &&
               reply[6] == 0;
    }
    // Reads the verify reply and discards the image with a flash command of argument 0.
    bool EndImage() {
        uint8_t verify[22];
        uint8_t flash[8] = {8, 0, 0, 0, 5, 2, 0, 0};
        uint8_t reply[8];
        return device_.Read(verify, 22, 5000) == 22 && device_.Write(flash, 8, 5000) == 8 &&
               device_.Read(reply, 8, 5000) == 8;
    }

  private:
    std::string dir_;
    std::unique_ptr<qx::emu::Emulator> emulator_;
    UsbDevice device_;
    bool ok_ = false;
};

void BM_BridgeWrite(benchmark::State& state) {
    EmulatedReceiver receiver;
    if (!receiver.Ok() || !receiver.BeginImage()) {
        state.SkipWithError("the emulator did not start");
        return;
    }
    std::vector<uint8_t> chunk(kChunk, 0x5A);
    PutLe32(chunk.data(), kImageLength + kHeader);
    chunk[4] = 5;
    chunk[5] = 1;
    chunk[6] = 0;
    chunk[7] = 0;
    PutLe32(chunk.data() + 8, kImageLength);
    uint32_t written = 0;
    for (auto _ : state) {
        if (receiver.Device().Write(chunk.data(), kChunk, 5000) != static_cast<int32_t>(kChunk)) {
            state.SkipWithError("a write was not taken whole");
            return;
        }
        if (++written == kWritesPerImage) {
            state.PauseTiming();
            written = 0;
            bool again = receiver.EndImage() && receiver.BeginImage();
            state.ResumeTiming();
            if (!again) {
                state.SkipWithError("the exchange broke off");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
}

// The far end of the reference: takes each datagram and answers with a 16-byte header
// carrying the count, as a bridge completion does.
void EchoCount(int fd) {
    std::vector<uint8_t> buffer(qx::os::bridge::kMaxDatagram);
    for (;;) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            return;
        }
        qx::os::bridge::Header header;
        header.kind = qx::os::bridge::kComplete;
        header.id = qx::os::bridge::ReadLe32(buffer.data() + 4);
        header.b = static_cast<uint32_t>(n) - qx::os::bridge::kHeaderSize;
        uint8_t reply[qx::os::bridge::kHeaderSize];
        qx::os::bridge::EncodeHeader(header, reply);
        if (send(fd, reply, sizeof reply, MSG_NOSIGNAL) < 0) {
            return;
        }
    }
}

void BM_SocketpairWrite(benchmark::State& state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    int size = 4 * qx::os::bridge::kMaxDatagram;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    std::thread echo(EchoCount, fds[1]);
    std::vector<uint8_t> datagram(qx::os::bridge::kHeaderSize + kChunk, 0x5A);
    qx::os::bridge::Header header;
    header.kind = qx::os::bridge::kWrite;
    uint8_t reply[qx::os::bridge::kHeaderSize];
    for (auto _ : state) {
        ++header.id;
        qx::os::bridge::EncodeHeader(header, datagram.data());
        if (send(fds[0], datagram.data(), datagram.size(), MSG_NOSIGNAL) < 0 ||
            recv(fds[0], reply, sizeof reply, 0) != static_cast<ssize_t>(sizeof reply)) {
            state.SkipWithError("the echo broke off");
            break;
        }
    }
    shutdown(fds[0], SHUT_RDWR);
    echo.join();
    close(fds[0]);
    close(fds[1]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
}

}  // namespace

BENCHMARK(BM_BridgeWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SocketpairWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();
