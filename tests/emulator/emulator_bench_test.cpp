// Tests of a bench of receivers in one process: their names and files, hosts upgrading them at
// once with a fault on one reaching no other, and a bench that starts all or none.
#include "emulator/emulator_bench.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <thread>

#include "emulator/device_state.h"
#include "emulator/receiver.h"
#include "tests/emulator/host.h"

namespace qx::emu {
namespace {

using namespace qx::test;

// A name ending in a dash and a plain number is counted on from that number; any other name gets
// "-0", "-1" and so on appended.
TEST(BenchNamesTest, CountOnFromTheFirstName) {
    struct Case {
        const char* first;
        uint32_t count;
        std::vector<std::string> names;
    };
    // "QXUSB-9" goes on to "QXUSB-10", so the number may grow a digit. "X-07" has a leading zero
    // and is not taken as a number, which gives "X-07-0". A bench of one keeps its name as it is,
    // with no suffix.
    const Case cases[] = {
        {.first = "QXUSB-0", .count = 3, .names = {"QXUSB-0", "QXUSB-1", "QXUSB-2"}},
        {.first = "QXUSB-4", .count = 2, .names = {"QXUSB-4", "QXUSB-5"}},
        {.first = "QXUSB-9", .count = 2, .names = {"QXUSB-9", "QXUSB-10"}},
        {.first = "BENCH", .count = 2, .names = {"BENCH-0", "BENCH-1"}},
        {.first = "A-B", .count = 2, .names = {"A-B-0", "A-B-1"}},
        {.first = "X-07", .count = 2, .names = {"X-07-0", "X-07-1"}},
        {.first = "BENCH", .count = 1, .names = {"BENCH"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BenchDeviceNames(c.first, c.count), c.names) << c.first << " x" << c.count;
    }
}

TEST(BenchNamesTest, EachReceiverHasItsOwnTraceAndStateDirectory) {
    struct Case {
        const char* trace;
        const char* own;
    };
    // The receiver's name goes before the last extension of the file name alone. The dot in the
    // directory "d.x" and the leading dot of ".trace" start no extension, so there the name goes
    // at the end.
    const Case cases[] = {
        {.trace = "/tmp/session.jsonl", .own = "/tmp/session.QXUSB-1.jsonl"},
        {.trace = "/tmp/trace", .own = "/tmp/trace.QXUSB-1"},
        {.trace = "/tmp/d.x/trace", .own = "/tmp/d.x/trace.QXUSB-1"},
        {.trace = "/tmp/.trace", .own = "/tmp/.trace.QXUSB-1"},
        {.trace = "t.a.jsonl", .own = "t.a.QXUSB-1.jsonl"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BenchTraceFile(c.trace, "QXUSB-1"), c.own) << c.trace;
    }
    EXPECT_EQ(BenchStateDir("/tmp/state", "QXUSB-1"), "/tmp/state/QXUSB-1");
}

const Version kOld{1, 21, 0};
const Version kNewReceiver{1, 22, 4};
const Version kNewRemote{1, 20, 5};
// Three data writes each, so a fault at the second write falls inside the first image.
constexpr uint32_t kImageLength = 130000;

// What one host's upgrade of its receiver came to.
struct Upgrade {
    // When this is false, receiverFlashed is false too, because RunUpgrade stops at the first
    // image that fails.
    bool remoteFlashed = false;
    bool receiverFlashed = false;
};

bool Flashed(Host& host, uint32_t type, Version version) {
    Download d =
        RunDownload(host, MakeImage(kImageLength, type, version), static_cast<uint16_t>(type));
    // The reply's length is tested before byte 6 is read, so a missing or short reply counts as a
    // failure and is not indexed.
    return d.digestMatched && d.flashReply.count == 8 && d.flashReply.bytes[6] == kReplyOk;
}

// The utility's order: the remote control's image, then the receiver's, then a restart when
// both were flashed.
Upgrade RunUpgrade(const std::string& socket, std::latch* together) {
    Upgrade upgrade;
    Host host(socket);
    bool opened = host.Open();
    // The host arrives at the latch even when its open failed. Returning before this would leave
    // the other hosts waiting for good, as the latch opens only once its full count has arrived.
    together->arrive_and_wait();
    if (!opened) {
        return upgrade;
    }
    upgrade.remoteFlashed = Flashed(host, 3, kNewRemote);
    upgrade.receiverFlashed = upgrade.remoteFlashed && Flashed(host, 2, kNewReceiver);
    // A receiver whose upgrade broke off gets no restart request, so it goes on reporting the
    // version it started with.
    if (upgrade.receiverFlashed) {
        host.Write(RestartRequest());
    }
    return upgrade;
}

// Polls about once a millisecond, for some ten seconds at the least before giving up. The last
// call to done() also catches a change made during the final sleep.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 10000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// The directory and log belong to the fixture, so they outlive the benches, which are locals of
// the test bodies and hold a pointer to the log.
class BenchTest : public ::testing::Test {
  protected:
    BenchOptions Options(uint32_t count) {
        BenchOptions options;
        options.count = count;
        options.each.bridgeDir = dir.Path() + "/bridge";
        options.each.receiver = kOld;
        options.each.programmingMs = 50;
        options.each.restartMs = 30;
        options.each.traceFile = dir.Path() + "/trace.jsonl";
        options.each.stateDir = dir.Path() + "/state";
        options.each.log = &log;
        return options;
    }

    // The path is the one BenchTraceFile derives from "trace.jsonl" in Options. A file that cannot
    // be opened reads as an empty string.
    std::string Trace(const std::string& name) {
        std::ifstream file(dir.Path() + "/trace." + name + ".jsonl");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    TempDir dir;
    std::ostringstream log;
};

TEST_F(BenchTest, HostsUpgradeReceiversAtOnceAndAFaultReachesOnlyItsOwn) {
    BenchOptions options = Options(3);
    Fault fault;
    std::string error;
    ASSERT_TRUE(ParseFault("data-short@2", &fault, &error)) << error;
    options.faultsOf["QXUSB-1"] = {fault};
    EmulatorBench bench(options);
    ASSERT_TRUE(bench.Start(&error)) << error;
    // The count must equal the number of host threads started below, or they would never be
    // released together.
    std::latch together(3);
    // Sized before the threads start, so each one writes only its own element and nothing is
    // reallocated. The elements are read after the joins, which is why no lock is needed.
    std::vector<Upgrade> upgrades(3);
    std::vector<std::thread> hosts;
    for (size_t i = 0; i < 3; ++i) {
        std::string socket = bench.ReceiverNamed(bench.Names()[i])->SocketPath();
        // The index and socket are copied because both change or end with the loop's pass, while
        // the thread runs on. What is captured by reference lives until after the joins.
        hosts.emplace_back([&, i, socket] { upgrades[i] = RunUpgrade(socket, &together); });
    }
    for (std::thread& host : hosts) {
        host.join();
    }
    for (const char* name : {"QXUSB-0", "QXUSB-2"}) {
        Emulator& receiver = *bench.ReceiverNamed(name);
        // The host thread ends once it has sent the restart request, so the new version may appear
        // later and has to be waited for, and so does the device being plugged in again.
        EXPECT_TRUE(WaitFor([&] { return receiver.ReceiverVersion() == kNewReceiver; })) << name;
        EXPECT_TRUE(receiver.WaitPlugged(true, 10000)) << name;
        EXPECT_EQ(receiver.RemoteVersion(), kNewRemote) << name;
        EXPECT_EQ(receiver.Counters().faultsFired, 0u) << name;
    }
    EXPECT_TRUE(upgrades[0].receiverFlashed && upgrades[2].receiverFlashed);
    Emulator& faulty = *bench.ReceiverNamed("QXUSB-1");
    // The second data write belongs to the remote control's image, which is sent first. That image
    // fails, the receiver's image is never sent, and both the programmed images and the version
    // stay as they were.
    EXPECT_FALSE(upgrades[1].remoteFlashed);
    EXPECT_EQ(faulty.Counters().faultsFired, 1u);
    EXPECT_TRUE(faulty.ProgrammedImages().empty());
    EXPECT_EQ(faulty.ReceiverVersion(), kOld);
    // Stopped before the traces, state directories and shared log are read, so that the receivers
    // are no longer writing to them.
    bench.Stop();
    // Each receiver's own files and lines.
    EXPECT_NE(Trace("QXUSB-1").find("\"count\":30000"), std::string::npos);
    EXPECT_EQ(Trace("QXUSB-0").find("\"count\":30000"), std::string::npos);
    DeviceState state;
    bool found = false;
    ASSERT_TRUE(LoadState(dir.Path() + "/state/QXUSB-1", &state, &found, &error)) << error;
    // State is found even for the receiver that programmed nothing; it just lists no images.
    EXPECT_TRUE(found && state.images.empty());
    ASSERT_TRUE(LoadState(dir.Path() + "/state/QXUSB-2", &state, &found, &error)) << error;
    EXPECT_EQ(state.receiver, kNewReceiver);
    std::string said = log.str();
    EXPECT_NE(said.find("QXUSB-1: fault data-short at data write 2\n"), std::string::npos);
    // The first and last match being at the same place means there is no second one; the check
    // before this has already shown that there is one.
    EXPECT_EQ(said.find(": fault"), said.rfind(": fault")) << "only QXUSB-1 had a fault:\n" << said;
}

TEST_F(BenchTest, ReceiverThatCannotStartStopsTheOthers) {
    ASSERT_EQ(mkdir((dir.Path() + "/bridge").c_str(), 0700), 0);
    // An ordinary file sits where the second receiver's bridge entry belongs, so that one fails to
    // start while the first has nothing in its way.
    std::ofstream(dir.Path() + "/bridge/QXUSB-1") << "not a socket";
    EmulatorBench bench(Options(3));
    std::string error;
    EXPECT_FALSE(bench.Start(&error));
    // rfind with position 0 can match only at the start, so this checks that the error begins with
    // the failing receiver's name.
    EXPECT_EQ(error.rfind("QXUSB-1: ", 0), 0u) << error;
    for (const std::string& name : bench.Names()) {
        EXPECT_FALSE(bench.ReceiverNamed(name)->IsPlugged()) << name;
    }
    // The first receiver's entry in the bridge directory must be gone as well, not just its device
    // unplugged.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/bridge/QXUSB-0"));
}

TEST_F(BenchTest, RefusesACountOutOfRange) {
    // The two counts just outside the range on either side: none, and one more than the maximum.
    for (uint32_t count : {0u, kMaxBenchReceivers + 1}) {
        EmulatorBench bench(Options(count));
        std::string error;
        EXPECT_FALSE(bench.Start(&error)) << count;
        EXPECT_NE(error.find("1 to 64 receivers"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace qx::emu
