// Tests of the daemon's command line: what it accepts and the one line it gives otherwise.
#include "tools/quenstral-usb-bridge/bridge_options.h"

#include <gtest/gtest.h>

namespace qx::usbbridge {
namespace {

// Runs ParseBridgeOptions on argument lists written out in the tests and checks the outcome, the
// filled BridgeOptions and the message. Parse puts the program name in front, so a test lists just
// the options and the parser sees a normal argc and argv. Two tests cover accepted command lines,
// one feeds a table of bad ones, and one checks the help text. The tests share no state: options
// and message are created anew for each parse.
ParseOutcome Parse(std::vector<const char*> args, BridgeOptions* options, std::string* message) {
    args.insert(args.begin(), "quenstral-usb-bridge");
    return ParseBridgeOptions(static_cast<int>(args.size()), args.data(), options, message);
}

TEST(BridgeOptionsTest, TakesIdsInterfacePipesDeviceAndPaths) {
    BridgeOptions options;
    std::string message;
    // Both ids are read as hexadecimal, with or without 0x and in either letter case. A --pipe
    // value is pipe=endpoint, so "00=0x81" gives pipe 0 on endpoint 0x81, and the repeated option
    // adds a second entry in command-line order.
    ASSERT_EQ(Parse({"--vid", "1a2B", "--pid", "0x00ff", "--interface", "2", "--pipe", "00=0x81",
                     "--pipe", "01=0x02", "--device", "QXUSB-1", "--bridge-dir", "/tmp/b",
                     "--trace", "/tmp/t"},
                    &options, &message),
              ParseOutcome::kRun)
        << message;
    EXPECT_EQ(options.daemon.vendorId, 0x1a2b);
    EXPECT_EQ(options.daemon.productId, 0x00ff);
    EXPECT_EQ(options.daemon.interfaceNumber, 2);
    ASSERT_EQ(options.daemon.pipes.size(), 2u);
    EXPECT_EQ(options.daemon.pipes[0].endpoint, 0x81);
    EXPECT_EQ(options.daemon.pipes[1].pipe, 1);
    EXPECT_EQ(options.daemon.deviceName, "QXUSB-1");
    EXPECT_EQ(options.daemon.bridgeDir, "/tmp/b");
    EXPECT_EQ(options.traceFile, "/tmp/t");
}

TEST(BridgeOptionsTest, DefaultsToQxusb0AndInterface0) {
    BridgeOptions options;
    std::string message;
    ASSERT_EQ(Parse({"--vid", "1", "--pid", "2"}, &options, &message), ParseOutcome::kRun);
    EXPECT_EQ(options.daemon.deviceName, "QXUSB-0");
    EXPECT_EQ(options.daemon.interfaceNumber, 0);
    EXPECT_TRUE(options.daemon.pipes.empty());
    EXPECT_TRUE(options.daemon.bridgeDir.empty());
}

struct BadCase {
    std::vector<const char*> args;
    const char* said;  // part of the one line
};

TEST(BridgeOptionsTest, RefusesBadOptionsInOneLine) {
    // Each row breaks one rule. 12345 is hexadecimal and needs more than 16 bits, 0=0x81 has a
    // one-digit pipe, and 256 is one more than a byte can hold. Pipe 00 given twice is refused
    // even though the two endpoints differ.
    const BadCase cases[] = {
        {{}, "lsusb"},
        {{"--vid", "1234"}, "--pid are required"},
        {{"--vid", "12345", "--pid", "1"}, "--vid 12345"},
        {{"--vid", "1", "--pid", "zz"}, "--pid zz"},
        {{"--vid", "1", "--pid", "2", "--pipe", "0=0x81"}, "NN=EP"},
        {{"--vid", "1", "--pid", "2", "--pipe", "00=0x81", "--pipe", "00=0x02"}, "mapped twice"},
        {{"--vid", "1", "--pid", "2", "--device", "QX/0"}, "--device QX/0"},
        {{"--vid", "1", "--pid", "2", "--interface", "256"}, "--interface"},
        {{"--vid", "1", "--pid", "2", "--bogus"}, "--bogus"},
    };
    for (const BadCase& c : cases) {
        BridgeOptions options;
        std::string message;
        EXPECT_EQ(Parse(c.args, &options, &message), ParseOutcome::kError) << c.said;
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
        // A newline at the very end would fail this too, so the parser has to leave line ending to
        // its caller.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(BridgeOptionsTest, HelpNamesEveryOption) {
    BridgeOptions options;
    std::string message;
    // Help is granted without --vid and --pid, although a run is refused when either is absent.
    ASSERT_EQ(Parse({"--help"}, &options, &message), ParseOutcome::kHelp);
    for (const char* option :
         {"--vid", "--pid", "--interface", "--pipe", "--device", "--bridge-dir", "--trace"}) {
        EXPECT_NE(message.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace qx::usbbridge
