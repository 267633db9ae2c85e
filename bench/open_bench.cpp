// open_drain_ms: what the drain of stale replies adds to UsbDevice::Open. BM_DeviceOpen is the
// whole Open (control device, probe, both pipes, the drain) and Close against the in-process
// emulator with nothing queued; BM_DeviceOpenUndrained the same steps without the drain.
#include <benchmark/benchmark.h>

#include "bench/emulated_receiver.h"
#include "device/usb_device.h"
#include "platform/os/device_io.h"

namespace {

// Open's steps but the drain, as a host without it would make them.
bool OpenUndrained(UsbDevice& device) {
    device.controlHandle = qx::os::OpenDevice(UsbControlPath(device.DeviceName()).c_str(),
                                              qx::os::kAccessRead | qx::os::kAccessWrite,
                                              qx::os::kShareNone, qx::os::kOpenNoFlags);
    if (!device.controlHandle.IsValid() || device.QueryDeviceInfo(nullptr) != 1) {
        return false;
    }
    device.writePipe.Open(UsbPipePath(device.DeviceName(), "PIPE01").c_str());
    device.readPipe.Open(UsbPipePath(device.DeviceName(), "PIPE00").c_str());
    return true;
}

bool OpenDrained(UsbDevice& device) {
    return device.Open() == 1;
}

// Opens and closes a device with open, once an iteration.
void TimeOpens(benchmark::State& state, bool (*open)(UsbDevice&)) {
    qx::bench::EmulatedReceiver receiver(qx::bench::BenchEmulatorOptions());
    if (!receiver.Ok()) {
        state.SkipWithError("the emulator did not start");
        return;
    }
    for (auto _ : state) {
        UsbDevice device;
        if (!open(device)) {
            state.SkipWithError("the device did not open");
            break;
        }
        device.Close();
    }
}

void BM_DeviceOpen(benchmark::State& state) {
    TimeOpens(state, OpenDrained);
}

void BM_DeviceOpenUndrained(benchmark::State& state) {
    TimeOpens(state, OpenUndrained);
}

}  // namespace

BENCHMARK(BM_DeviceOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeviceOpenUndrained)->Unit(benchmark::kMillisecond)->UseRealTime();
