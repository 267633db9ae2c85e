// bridge_vs_socketpair: 60,000-byte UsbPipe::Write transfers to the emulator through the driver
// bridge, against the same datagrams over a bare SOCK_SEQPACKET socketpair whose far end
// echoes the count, one transfer at a time in both. bridge_transport_vs_socketpair: the same
// writes to a bridge server whose device takes every write at once, the bridge's own share.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/emulated_receiver.h"
#include "bench/socketpair_echo.h"
#include "bridge/bridge_server.h"
#include "bridge/bridge_wire.h"
#include "bytes/little_endian.h"
#include "device/usb_device.h"
#include "platform/os/bridge_dir.h"

namespace {

constexpr uint32_t kChunk = 60000;
constexpr uint32_t kHeader = 12;
// Data writes of one image, as many as the shipped main firmware (1,419,082 bytes) takes: the
// emulator keeps the image it receives, so its size decides where the writes land in the caches.
// The first write carries the 12-byte header.
constexpr uint32_t kWritesPerImage = 24;
constexpr uint32_t kImageLength = (kChunk - kHeader) + kChunk * (kWritesPerImage - 1);

// Announces an image and leaves the device waiting for its data message.
bool BeginImage(UsbDevice& device) {
    uint8_t prep[12] = {};
    qx::WriteLe32(prep, 12);
    prep[4] = 5;
    qx::WriteLe32(prep + 8, kImageLength);
    uint8_t reply[8];
    return device.Write(prep, 12, 5000) == 12 && device.Read(reply, 8, 5000) == 8 && reply[6] == 0;
}

// Reads the verify reply and discards the image with a flash command of argument 0.
bool EndImage(UsbDevice& device) {
    uint8_t verify[22];
    uint8_t flash[8] = {8, 0, 0, 0, 5, 2, 0, 0};
    uint8_t reply[8];
    return device.Read(verify, 22, 5000) == 22 && device.Write(flash, 8, 5000) == 8 &&
           device.Read(reply, 8, 5000) == 8;
}

// The first data write of an image as the flash exchange sends it: header, then image bytes.
std::vector<uint8_t> DataChunk() {
    std::vector<uint8_t> chunk(kChunk, 0x5A);
    qx::WriteLe32(chunk.data(), kImageLength + kHeader);
    chunk[4] = 5;
    chunk[5] = 1;
    chunk[6] = 0;
    chunk[7] = 0;
    qx::WriteLe32(chunk.data() + 8, kImageLength);
    return chunk;
}

void BM_BridgeWrite(benchmark::State& state) {
    qx::bench::EmulatedReceiver receiver(qx::bench::BenchEmulatorOptions());
    UsbDevice device;
    if (!receiver.Ok() || device.Open() != 1 || !BeginImage(device)) {
        state.SkipWithError("the emulator did not start");
        return;
    }
    std::vector<uint8_t> chunk = DataChunk();
    uint32_t written = 0;
    for (auto _ : state) {
        if (device.Write(chunk.data(), kChunk, 5000) != static_cast<int32_t>(kChunk)) {
            state.SkipWithError("a write was not taken whole");
            break;
        }
        if (++written == kWritesPerImage) {
            state.PauseTiming();
            written = 0;
            bool again = EndImage(device) && BeginImage(device);
            state.ResumeTiming();
            if (!again) {
                state.SkipWithError("the exchange broke off");
                break;
            }
        }
    }
    device.Close();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
}

namespace bridge = qx::os::bridge;

// A device that completes every request at once and keeps nothing.
class NullDevice : public bridge::BridgeDevice {
  public:
    uint32_t Open(const bridge::BridgeHandle&, uint32_t, uint32_t) override {
        return bridge::kSuccess;
    }
    void OpenRefused(const bridge::BridgeHandle&, uint32_t) override {}
    void Close(const bridge::BridgeHandle&) override {}
    void Write(bridge::BridgeRequest request, const uint8_t*, size_t length) override {
        request.Complete(bridge::kSuccess, static_cast<uint32_t>(length));
    }
    void Read(bridge::BridgeRequest request) override { request.Complete(bridge::kSuccess, 0); }
    void Control(bridge::BridgeRequest request, uint32_t, const uint8_t*, size_t) override {
        request.Complete(bridge::kSuccess, 0);
    }
    void Cancelled(const bridge::BridgeHandle&, uint32_t,
                   const std::vector<bridge::AbortedRequest>&) override {}
};

void BM_BridgeTransportWrite(benchmark::State& state) {
    std::string dir = (std::filesystem::temp_directory_path() / "qx-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    chmod(dir.c_str(), 0700);
    NullDevice nullDevice;
    bridge::BridgeServer server;
    std::string error;
    bool started = server.Start(dir, "QXUSB-0", &nullDevice, &error);
    bridge::SetBridgeDirectory(dir);
    UsbDevice device;
    if (started && device.Open() == 1) {
        std::vector<uint8_t> chunk = DataChunk();
        for (auto _ : state) {
            if (device.Write(chunk.data(), kChunk, 5000) != static_cast<int32_t>(kChunk)) {
                state.SkipWithError("a write was not taken whole");
                break;
            }
        }
    } else {
        state.SkipWithError("the bridge server did not start");
    }
    device.Close();
    server.Stop();
    bridge::SetBridgeDirectory("");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
}

void BM_SocketpairWrite(benchmark::State& state) {
    qx::bench::SocketpairEcho echo;
    if (!echo.Ok()) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::vector<uint8_t> chunk = DataChunk();
    for (auto _ : state) {
        if (echo.Write(chunk.data(), kChunk) != static_cast<int32_t>(kChunk)) {
            state.SkipWithError("the echo broke off");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
}

}  // namespace

BENCHMARK(BM_BridgeWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BridgeTransportWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SocketpairWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();
