// The usb tests' bench: temporary folder, seeded receiver state, the bridge child and the
// utility's programs with the preload taken out of their environment.
#include "tests/tools/usb_bridge/umockdev/usb_path_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/os/time.h"

namespace qx::test::usbmock {

namespace {

constexpr uint32_t kProgrammingMs = 50;
constexpr uint32_t kRestartMs = 100;
constexpr uint32_t kSocketPollMs = 10;

// Four lower-case digits with leading zeros, so 0x4a becomes "004a"; a uint16_t never needs more,
// and the buffer has room for them and the terminator.
std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// The receiver's state before the upgrade, as --state keeps it.
void SeedOldFirmware(const std::string& dir) {
    nlohmann::json images = nlohmann::json::object();
    for (uint32_t type : {1u, 2u, 4u}) {
        // The type is the key, as decimal text: "1", "2" and "4".
        images[std::to_string(type)] = {{"length", 4096}, {"md5", OldMd5(type)}};
    }
    nlohmann::json state = {{"receiver", "1.21.00"},
                            {"remote", "1.19.07"},
                            {"bootLoader", "1.00.02"},
                            {"images", images}};
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream(dir + "/state.json") << state.dump(2) << "\n";
}

}  // namespace

// Shaped like an MD5 digest: 31 zeros and one digit make 32 characters, which holds for types of a
// single digit. Type 2 gives 31 zeros and a 2, which the tests look for to see that an image was
// not replaced.
std::string OldMd5(uint32_t type) {
    return std::string(31, '0') + std::to_string(type);
}

void UsbPathTest::SetUp() {
    char pattern[] = "/tmp/qx-usb-path-XXXXXX";
    // mkdtemp writes the chosen name over the X's, hence the writable array. A failure here ends
    // SetUp, and the test body is then not run.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(mkdir(BridgeDir().c_str(), 0700), 0);
}

void UsbPathTest::TearDown() {
    // The bridge goes first, while the receiver and its testbed are still there for it.
    bridge_.Stop();
    if (receiver_) {
        receiver_->Stop();
    }
    // libusb asked nothing the receiver does not answer.
    EXPECT_FALSE(usbLog_.WaitForLine({"not one a receiver takes"}, 0));
    // Comes after the check above, so that its failure prints the logs too.
    if (HasFailure()) {
        std::fprintf(stderr, "%s", Story().c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void UsbPathTest::StartReceiver(const UsbIdentity& identity) {
    // Written before the emulator is made, whose stateDir is this same folder.
    SeedOldFirmware(dir_);
    UsbReceiverOptions options;
    options.identity = identity;
    options.emulator.programmingMs = kProgrammingMs;
    options.emulator.restartMs = kRestartMs;
    options.emulator.stateDir = dir_;
    // Both logs are members declared before receiver_, so they outlive the receiver that writes to
    // them.
    options.emulator.log = &receiverLog_.Stream();
    options.log = &usbLog_.Stream();
    receiver_ = std::make_unique<UsbReceiver>(options);
    std::string error;
    ASSERT_TRUE(receiver_->Start(&error)) << error;
}

void UsbPathTest::StartBridgeOn(const std::string& dir, qx::test::e2e::ChildProcess& bridge,
                                qx::test::e2e::LineWatch& log,
                                const std::vector<std::string>& extra) {
    // The bridge's messages go to stderr; the watch reads stdout.
    std::vector<std::string> args = {
        "-c",    "exec \"$0\" \"$@\" 2>&1", QX_BRIDGE_BINARY, "--vid", Hex4(kTestVendorId),
        "--pid", Hex4(kTestProductId),      "--bridge-dir",   dir};
    args.insert(args.end(), extra.begin(), extra.end());
    // The shell takes the word after the script as $0 and the rest as $@, so exec runs the bridge
    // with its options. It replaces the shell, so the child started here is the bridge itself.
    ASSERT_TRUE(bridge.Start("/bin/sh", args, &log));
    ASSERT_TRUE(log.WaitForLine({"waiting for the receiver"}, kWaitMs));
}

bool UsbPathTest::WaitForSocket(bool present) const {
    const std::string socket = BridgeDir() + "/QXUSB-0";
    const uint32_t start = os::TickCount();
    // The state is looked at before the clock, so a socket already as wanted returns true without
    // a sleep.
    while (std::filesystem::exists(socket) != present) {
        if (os::TickCount() - start > kWaitMs) {
            return false;
        }
        os::SleepMs(kSocketPollMs);
    }
    return true;
}

ToolRun UsbPathTest::RunClean(const std::string& program, std::vector<std::string> args) const {
    // The utility runs as a user's would: without the testbed.
    args.insert(args.begin(), {"-u", "LD_PRELOAD", "-u", "UMOCKDEV_DIR", program});
    return qx::test::flashtool::RunTool("/usr/bin/env", args, dir_ + "/tool.err");
}

ToolRun UsbPathTest::FlashOn(const std::string& dir, const std::vector<std::string>& args) const {
    std::vector<std::string> all = {QX_SHIPPED_PACKAGE, "--bridge-dir", dir};
    all.insert(all.end(), args.begin(), args.end());
    return RunClean(QX_FLASH_BINARY, all);
}

ToolRun UsbPathTest::DeviceCall(const std::string& command) const {
    return RunClean(QX_DEVICE_CALL_BINARY, {BridgeDir(), command});
}

// Grouped by log, not by time: the receiver's lines, then the bus's, then the bridge's.
std::string UsbPathTest::Story() const {
    std::string story;
    for (const auto* watch : {&receiverLog_, &usbLog_, &bridgeLog_}) {
        for (const std::string& line : watch->Lines()) {
            story += "  " + line + "\n";
        }
    }
    return story;
}

}  // namespace qx::test::usbmock
