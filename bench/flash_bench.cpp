// flash_overhead_ms: the shipped receiver group flashed into the emulator (no programming
// delay) through StartFlashJob, minus the job's four fixed 500 ms pauses: what the engine, the
// bridge and the emulator add. flash_socketpair_ms: the same datagrams over a bare socketpair
// echo: the prep, data, verify and flash messages of both images, one at a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/emulated_receiver.h"
#include "bench/socketpair_echo.h"
#include "bridge/bridge_wire.h"
#include "bytes/little_endian.h"
#include "flash/download_and_flash.h"
#include "flash/flash_job.h"
#include "package/firmware_catalogue.h"
#include "platform/os/thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// Two images, each with a 500 ms pause before and after its exchange.
constexpr double kFixedPausesSeconds = 4 * 0.5;

std::atomic<int32_t> g_outcome{-1};
// When the group's end event arrived: the job's last word before it closes its device.
std::atomic<Clock::rep> g_groupEnd{0};

void RecordEvent(int32_t, int32_t code, int32_t, const char*) {
    if (code == FLASH_EVENT_FAILED || code == FLASH_EVENT_FLASHED) {
        g_outcome = code;
    } else if (code == FLASH_EVENT_GROUP_END) {
        g_groupEnd = Clock::now().time_since_epoch().count();
    }
}

// The shipped receiver group, loaded from the utility's own file as the utility loads it.
PackageItem* ShippedReceiverGroup() {
    static PackageItem* group = [] {
        const std::string commandLine = std::string("\"") + QX_UPGRADE_FILE + "\"";
        LoadFirmware(commandLine.c_str());
        return g_firmwareCatalogue.receiverGroup;
    }();
    return group;
}

double SecondsSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double>(end - start).count();
}

void BM_FlashJob(benchmark::State& state) {
    PackageItem* group = ShippedReceiverGroup();
    qx::bench::EmulatedReceiver receiver(qx::bench::BenchEmulatorOptions());
    if (group == nullptr || !receiver.Ok()) {
        state.SkipWithError("no receiver group, or the emulator did not start");
        return;
    }
    for (auto _ : state) {
        g_outcome = -1;
        Clock::time_point start = Clock::now();
        StartFlashJob(group, RecordEvent);
        // Timed to the group's end event: the wait for the job itself looks only now and then.
        WaitForFlashJobs(qx::os::kInfinite);
        Clock::time_point end{Clock::duration(g_groupEnd.load())};
        state.SetIterationTime(std::max(0.0, SecondsSince(start, end) - kFixedPausesSeconds));
        if (g_outcome != FLASH_EVENT_FLASHED) {
            state.SkipWithError("the group was not flashed");
            break;
        }
    }
}

// One image's messages, as the exchange sends and reads them; false when one fell short.
bool SendImage(qx::bench::SocketpairEcho& echo, const PackageItem& image) {
    const uint32_t n = static_cast<uint32_t>(image.dataLength);
    uint8_t prep[12] = {12, 0, 0, 0, DOWNLOAD_COMMAND, DOWNLOAD_PREP, 0, 0};
    qx::WriteLe32(prep + 8, n);
    uint8_t reply[VERIFY_REPLY_SIZE];
    bool ok = echo.Write(prep, 12) == 12 && echo.Read(reply, COMMAND_REPLY_SIZE) == 8;
    std::vector<uint8_t> frame(DOWNLOAD_CHUNK_SIZE);
    qx::WriteLe32(frame.data(), n + DOWNLOAD_HEADER_SIZE);
    frame[4] = DOWNLOAD_COMMAND;
    frame[5] = DOWNLOAD_DATA;
    qx::WriteLe32(frame.data() + 8, n);
    uint32_t sent = std::min(n, DOWNLOAD_FIRST_IMAGE_BYTES);
    std::copy(image.data, image.data + sent, frame.begin() + DOWNLOAD_HEADER_SIZE);
    uint32_t first = DOWNLOAD_HEADER_SIZE + sent;
    ok = ok && echo.Write(frame.data(), first) == static_cast<int32_t>(first);
    while (ok && sent < n) {
        uint32_t chunk = std::min(n - sent, DOWNLOAD_CHUNK_SIZE);
        ok = echo.Write(image.data + sent, chunk) == static_cast<int32_t>(chunk);
        sent += chunk;
    }
    uint8_t flash[8] = {8, 0, 0, 0, DOWNLOAD_COMMAND, DOWNLOAD_FLASH, 0, 0};
    return ok && echo.Read(reply, VERIFY_REPLY_SIZE) == VERIFY_REPLY_SIZE &&
           echo.Write(flash, 8) == 8 && echo.Read(reply, COMMAND_REPLY_SIZE) == 8;
}

void BM_FlashSocketpair(benchmark::State& state) {
    PackageItem* group = ShippedReceiverGroup();
    qx::bench::SocketpairEcho echo;
    if (group == nullptr || !echo.Ok()) {
        state.SkipWithError("no receiver group, or socketpair failed");
        return;
    }
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        bool ok = true;
        for (PackageItem* image = group->child; ok && image != nullptr; image = image->next) {
            ok = SendImage(echo, *image);
        }
        state.SetIterationTime(SecondsSince(start));
        if (!ok) {
            state.SkipWithError("the echo broke off");
            break;
        }
    }
}

}  // namespace

// One flash per repetition: each takes over two seconds of fixed pauses.
BENCHMARK(BM_FlashJob)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FlashSocketpair)->Unit(benchmark::kMillisecond)->UseManualTime();
