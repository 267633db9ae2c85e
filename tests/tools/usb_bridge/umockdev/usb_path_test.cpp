// quenstral-usb-bridge through libusb against the emulated USB receiver: a whole upgrade with
// the receiver's restart, hotplug, a device reset, the fault matrix's faults as USB shows
// them, and pipe mappings right and wrong.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "tests/e2e/fault_table.h"
#include "tests/tools/usb_bridge/umockdev/usb_path_fixture.h"

namespace qx::test::usbmock {
namespace {

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

constexpr const char* kConfirmed =
    "Upgraded and confirmed: receiver 1.22.04, remote control 1.20.05.";
constexpr const char* kVersionsBefore = "Receiver runs: receiver 1.21.00, remote control 1.19.07";
// The package's main firmware image.
constexpr uint32_t kMainType = 2;

constexpr const char* kRestartHex = "060000000800";

// What the receiver saw of one pipe transfer, leaving out the room an IN transfer asks for
// (whole packets on USB).
using Seen = std::tuple<std::string, std::string, uint32_t, uint32_t, std::string>;

// Up to the restart: how often the utility then polls for the receiver's return depends on
// how soon it goes.
std::vector<Seen> TransfersUpToTheRestart(const std::vector<emu::TraceRecord>& trace) {
    std::vector<Seen> seen;
    for (const emu::TraceRecord& r : trace) {
        if (r.op == "write" || r.op == "read") {
            seen.emplace_back(r.handle, r.op, r.count.value_or(0), r.status.value_or(0), r.md5);
        }
        if (r.op == "write" && r.hex == kRestartHex) {
            break;
        }
    }
    return seen;
}

template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

TEST_F(UsbPathTest, UpgradesThroughLibusbAsOnTheBridge) {
    StartReceiver();
    StartBridge();
    ASSERT_TRUE(WaitForSocket(true));
    ToolRun run = Flash({"--yes"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(kConfirmed), std::string::npos) << run.out;
    EXPECT_EQ(Receiver().Counters().imagesProgrammed, 3u);
    // The restart took the receiver off the bus; it came back at the next address.
    EXPECT_TRUE(bridgeLog_.WaitForLine({"the receiver at bus 1 device 2 left"}, kWaitMs));
    EXPECT_TRUE(bridgeLog_.WaitForLine({"bus 1 device 3 is served"}, kWaitMs));

    // The same upgrade straight on the emulator's bridge: the receiver sees the same bytes.
    emu::EmulatorOptions options;
    options.bridgeDir = BridgeDir() + "-direct";
    options.programmingMs = 50;
    options.restartMs = 100;
    emu::Emulator direct(options);
    std::string error;
    ASSERT_TRUE(direct.Start(&error)) << error;
    ToolRun directRun = FlashOn(options.bridgeDir, {"--yes"});
    EXPECT_EQ(directRun.exitCode, 0) << directRun.err;
    const std::vector<Seen> overUsb = TransfersUpToTheRestart(Receiver().Trace());
    EXPECT_EQ(overUsb, TransfersUpToTheRestart(direct.Trace()));
    ASSERT_FALSE(overUsb.empty());
    // The 6-byte restart command ends it.
    EXPECT_EQ(std::get<2>(overUsb.back()), 6u) << "no restart in the trace";
}

TEST_F(UsbPathTest, ReceiverPluggedInAfterTheBridgeStartedIsServedUntilItLeaves) {
    StartReceiver();
    ASSERT_TRUE(usbLog_.WaitForLine({"attached"}, kWaitMs));
    Receiver().Unplug();
    ASSERT_TRUE(usbLog_.WaitForLine({"detached"}, kWaitMs));
    StartBridge();
    EXPECT_FALSE(std::filesystem::exists(BridgeDir() + "/QXUSB-0"));
    ASSERT_TRUE(Receiver().Plug());
    ASSERT_TRUE(WaitForSocket(true)) << "the arrival made no socket";
    ToolRun run = Flash({"--dry-run"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(kVersionsBefore), std::string::npos) << run.out;
    Receiver().Unplug();
    EXPECT_TRUE(WaitForSocket(false)) << "the removal left the socket";
    EXPECT_TRUE(bridgeLog_.WaitForLine({"left; QXUSB-0 is unplugged"}, kWaitMs));
}

TEST_F(UsbPathTest, DeviceResetReachesTheReceiverWhichAnswersAfterIt) {
    StartReceiver();
    StartBridge();
    ASSERT_TRUE(WaitForSocket(true));
    ToolRun run = DeviceCall("reset");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "result 72 receiver 1.21.00 remote 1.19.07\n");
    EXPECT_TRUE(receiverLog_.WaitForLine({"device reset"}, kWaitMs));
}

TEST_F(UsbPathTest, ReceiverHeldThroughAnotherBridgeIsRefusedOnThisOne) {
    StartReceiver();
    StartBridge();
    qx::test::e2e::LineWatch otherLog;
    qx::test::e2e::ChildProcess other;
    StartBridgeOn(Path("other"), other, otherLog);
    ASSERT_TRUE(WaitForSocket(true));
    ASSERT_TRUE(otherLog.WaitForLine({"is served as"}, kWaitMs));
    qx::test::e2e::LineWatch holderLog;
    qx::test::e2e::ChildProcess holder;
    ASSERT_TRUE(holder.Start(QX_CONTROL_HOLDER_BINARY, {BridgeDir()}, &holderLog));
    ASSERT_TRUE(holderLog.WaitForLine({"holding"}, kWaitMs));
    ToolRun run = FlashOn(Path("other"), {"--dry-run"});
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_TRUE(otherLog.WaitForLine({"another program or driver holds it"}, kWaitMs));
    holder.Stop();
    // The first bridge lets the interface go once it has served the holder's closes.
    int exitCode = -1;
    for (int i = 0; i < 50 && exitCode != 0; ++i) {
        exitCode = FlashOn(Path("other"), {"--dry-run"}).exitCode;
    }
    EXPECT_EQ(exitCode, 0);
    other.Stop();
}

// A fault of the receiver as USB shows it, and the fault matrix's row whose fault it is.
struct UsbFault {
    const char* name;
    const char* row;
    // What the bridge's trace shows of it.
    const char* bridgeSaw;
};

class UsbFaultTest : public UsbPathTest, public ::testing::WithParamInterface<UsbFault> {
  protected:
    const qx::test::e2e::FaultRow& Row() {
        static const std::vector<qx::test::e2e::FaultRow> matrix = qx::test::e2e::FaultMatrix();
        auto row = std::find_if(matrix.begin(), matrix.end(),
                                [](const auto& r) { return r.name == GetParam().row; });
        EXPECT_NE(row, matrix.end()) << GetParam().row;
        return *row;
    }
    // In force for the next run: at once, or once the image before the main one is in.
    void Arm(const qx::test::e2e::FaultRow& row) {
        if (row.target != qx::test::e2e::Target::kMainImage) {
            Receiver().AddFault(row.fault);
        } else {
            receiverLog_.OnLine("programmed image type 1",
                                [this, fault = row.fault] { Receiver().AddFault(fault); });
        }
    }
    // The fault is gone and the receiver plugged in again, as the matrix's retry has it.
    void Clear() {
        receiverLog_.ClearActions();
        Receiver().ClearFaults();
        ASSERT_TRUE(Receiver().Plug());
        ASSERT_TRUE(WaitForSocket(true));
    }
};

TEST_P(UsbFaultTest, GivesTheUtilityTheMatrixResultAndKeepsTheOldImage) {
    const qx::test::e2e::FaultRow& row = Row();
    StartReceiver();
    StartBridge({"--trace", Path("bridge.jsonl")});
    ASSERT_TRUE(WaitForSocket(true));
    Arm(row);
    if (row.where == qx::test::e2e::Where::kWelcomePage) {
        ToolRun query = DeviceCall("query");
        EXPECT_EQ(query.out.rfind("result " + std::to_string(row.queryResult) + " ", 0), 0u)
            << query.out;
    } else {
        ToolRun run = Flash({"--yes"});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        ASSERT_EQ(row.failures.size(), 1u);
        EXPECT_NE(run.err.find("failed: " + row.failures[0]), std::string::npos) << run.err;
        EXPECT_EQ(Programmed()[kMainType].md5, OldMd5(kMainType));
    }
    EXPECT_NE(FileText(Path("bridge.jsonl")).find(GetParam().bridgeSaw), std::string::npos);
    if (row.where == qx::test::e2e::Where::kWelcomePage) {
        Clear();
        EXPECT_EQ(DeviceCall("query").out, "result 72 receiver 1.21.00 remote 1.19.07\n");
        return;
    }
    Clear();
    ToolRun retry = Flash({"--yes"});
    EXPECT_EQ(retry.exitCode, 0) << retry.out << retry.err;
    EXPECT_EQ(Programmed()[kMainType].version, (emu::Version{1, 22, 4}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UsbFaultTest,
    ::testing::Values(
        // A refused data write is a stall on the OUT endpoint.
        UsbFault{"StallOnTheRequestEndpoint", "ReceiverMain_DataRefused_Write12",
                 R"("op":"write","endpoint":"0x02","length":60000,"count":0,"status":31)"},
        // The 20-byte version reply is a short IN transfer.
        UsbFault{"ShortReplyTransfer", "Welcome_VersionReplyCutShort",
                 R"("op":"read","endpoint":"0x81","length":72,"count":20,"status":0)"},
        UsbFault{"RemovedInTheMiddleOfTheMainImage", "ReceiverMain_UnplugData_Write12",
                 R"("op":"write","endpoint":"0x02","length":60000,"count":0,"status":1167)"},
        // The pipe reset after the time-out cancels the IN transfer and clears the halt.
        UsbFault{"ReplyThatNeverComes", "ReceiverMain_VerifyNoReply",
                 R"("op":"read","endpoint":"0x81","length":22,"count":0,"status":995)"}),
    CaseName<UsbFault>);

// Endpoints in the interface's order, the bridge's --pipe options, and whether the receiver
// then answers.
struct Mapping {
    const char* name;
    bool outFirst;
    std::vector<std::string> pipes;
    bool answers;
};

class PipeMappingTest : public UsbPathTest, public ::testing::WithParamInterface<Mapping> {};

TEST_P(PipeMappingTest, ReceiverAnswersOnlyOnTheRightEndpoints) {
    const Mapping& m = GetParam();
    StartReceiver(m.outFirst ? OutFirstIdentity() : UsbIdentity{});
    StartBridge(m.pipes);
    ASSERT_TRUE(WaitForSocket(true));
    ToolRun run = Flash({"--dry-run"});
    EXPECT_EQ(run.exitCode, m.answers ? 0 : 3) << run.out << run.err;
    EXPECT_EQ(run.out.find(kVersionsBefore) != std::string::npos, m.answers) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Mappings, PipeMappingTest,
    ::testing::Values(
        Mapping{"DescriptorOrder", false, {}, true},
        Mapping{"EndpointsSwapped", false, {"--pipe", "00=0x02", "--pipe", "01=0x81"}, false},
        Mapping{"OutFirstInDescriptorOrder", true, {}, false},
        Mapping{"OutFirstMapped", true, {"--pipe", "00=0x82", "--pipe", "01=0x01"}, true}),
    CaseName<Mapping>);

}  // namespace
}  // namespace qx::test::usbmock
