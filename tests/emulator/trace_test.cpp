// Tests of the emulator's trace: one record for every open, close, transfer, device control,
// reset and cancel, with the same records in memory and in the file.
#include "emulator/trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "bytes/hex_text.h"
#include "emulator/emulator.h"
#include "emulator/md5.h"
#include "tests/emulator/host.h"

namespace qx::emu {
namespace {

using namespace qx::test;
namespace wire = qx::os::bridge;

// The records of op on handle, in order.
std::vector<TraceRecord> Find(const std::vector<TraceRecord>& records, const std::string& handle,
                              const std::string& op) {
    std::vector<TraceRecord> found;
    for (const TraceRecord& record : records) {
        // Both must match, as "control" is the name of a handle and also of an op. A device
        // control that resets something is filed under "reset" and is not found as a "control".
        if (record.handle == handle && record.op == op) {
            found.push_back(record);
        }
    }
    return found;
}

// SetUp runs the whole session anew for each test and leaves only its results in the members. The
// tests then compare those, with the emulator already stopped, so the counts they expect follow
// directly from the calls in SetUp. A call added there changes them.
class TraceTest : public ::testing::Test {
  protected:
    // A session touching every kind of record, traced to a file.
    void SetUp() override {
        EmulatorOptions options;
        options.bridgeDir = dir.Path() + "/bridge";
        options.traceFile = dir.Path() + "/trace.jsonl";
        Emulator emulator(options);
        std::string error;
        ASSERT_TRUE(emulator.Start(&error)) << error;
        {
            // The block ends the host's life before Stop, so its three handles are closed while
            // the emulator still runs.
            Host host(emulator.SocketPath());
            ASSERT_TRUE(host.Open());
            info = host.Control(wire::kControlQueryInfo, 256).bytes;
            host.Write(VersionQuery());
            reply = host.Read(72).bytes;
            // The 72-byte reply has been read, so this read finds nothing and stays pending. The
            // pipe reset after it is what ends it, giving the aborted read record that the
            // transfer test looks for.
            host.StartRead(8);
            host.ResetPipe(host.Replies());
            host.Requests().Call(wire::kCancel, host.NextId(), 0, 0);
            host.Control(wire::kControlResetDevice, 0);
            // The host still holds the device at this point, so the second open is refused with a
            // sharing violation. Moved out of the block, it would no longer meet an open device.
            RawClient refused;
            refused.Open(emulator.SocketPath(), "");
        }
        // The records and the file are read only after the stop, so that the closes are in both.
        // The emulator is local to SetUp, hence the copy of its records.
        emulator.Stop();
        records = emulator.Trace();
        std::ifstream file(options.traceFile);
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
    }

    TempDir dir;
    std::vector<uint8_t> info, reply;
    std::vector<TraceRecord> records;
    std::vector<std::string> lines;
};

TEST_F(TraceTest, FileHoldsTheRecordsAsJsonLines) {
    ASSERT_EQ(lines.size(), records.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // The line is compared with the record in memory, then parsed and written again. A field
        // lost in parsing would show up as a different second line.
        EXPECT_EQ(lines[i], TraceLine(records[i]));
        TraceRecord parsed;
        ASSERT_TRUE(ParseTraceLine(lines[i], &parsed)) << lines[i];
        EXPECT_EQ(TraceLine(parsed), lines[i]);
        if (i > 0) {
            // Equal times are allowed, since several records can fall in one millisecond.
            EXPECT_GE(records[i].ms, records[i - 1].ms);
        }
    }
}

TEST_F(TraceTest, TransfersCarryLengthCountStatusHexAndDigest) {
    std::vector<TraceRecord> writes = Find(records, "PIPE01", "write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].length, 8u);
    EXPECT_EQ(writes[0].count, 8u);
    EXPECT_EQ(writes[0].status, 0u);
    EXPECT_EQ(writes[0].hex, "0800000002000300");
    EXPECT_EQ(writes[0].md5, Md5Hex(VersionQuery()));
    std::vector<TraceRecord> reads = Find(records, "PIPE00", "read");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].count, 72u);
    // The hex text stops after 64 bytes although the read returned 72. The digest covers all 72,
    // so a difference in the last 8 bytes shows only there.
    EXPECT_EQ(reads[0].hex, HexText(reply.data(), 64));
    EXPECT_EQ(reads[0].md5, Md5Hex(reply));
    EXPECT_EQ(reads[1].status, wire::kAborted);
    EXPECT_EQ(reads[1].count, 0u);
    // A transfer that moved no bytes has an empty digest field, not the MD5 of empty input.
    EXPECT_EQ(reads[1].md5, "");
    std::vector<TraceRecord> controls = Find(records, "control", "control");
    // Just the info query counts here: the pipe and device resets also went out as controls but
    // are recorded as "reset".
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].code, wire::kControlQueryInfo);
    EXPECT_EQ(controls[0].length, 256u);
    EXPECT_EQ(controls[0].count, 256u);
    EXPECT_EQ(controls[0].md5, Md5Hex(info));
}

TEST_F(TraceTest, RecordsOpensClosesResetsAndCancels) {
    std::vector<TraceRecord> opens = Find(records, "control", "open");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].status, 0u);
    EXPECT_EQ(opens[1].status, wire::kSharingViolation);
    EXPECT_EQ(Find(records, "PIPE00", "open").size(), 1u);
    for (const char* handle : {"control", "PIPE00", "PIPE01"}) {
        // The control handle was opened twice but closes once, because a refused open leaves
        // nothing to close.
        EXPECT_EQ(Find(records, handle, "close").size(), 1u) << handle;
    }
    std::vector<TraceRecord> pipeReset = Find(records, "PIPE00", "reset");
    ASSERT_EQ(pipeReset.size(), 1u);
    EXPECT_EQ(pipeReset[0].code, wire::kControlResetPipe);
    std::vector<TraceRecord> deviceReset = Find(records, "control", "reset");
    ASSERT_EQ(deviceReset.size(), 1u);
    EXPECT_EQ(deviceReset[0].code, wire::kControlResetDevice);
    ASSERT_EQ(Find(records, "PIPE01", "cancel").size(), 1u);
}

TEST_F(TraceTest, EachLineHasItsOpsFieldsOnly) {
    const std::set<std::string> transfer = {"ms",    "handle", "op",  "length",
                                            "count", "status", "hex", "md5"};
    for (const std::string& line : lines) {
        nlohmann::json object = nlohmann::json::parse(line);
        std::set<std::string> keys;
        for (const auto& item : object.items()) {
            keys.insert(item.key());
        }
        std::string op = object["op"];
        if (op == "write" || op == "read") {
            // Set equality catches a missing field as well as an extra one.
            EXPECT_EQ(keys, transfer) << line;
        } else if (op == "control") {
            std::set<std::string> control = transfer;
            control.insert("code");
            EXPECT_EQ(keys, control) << line;
        } else {
            // Opens, closes, resets and cancels do not share one set of fields, so these lines are
            // checked only for a time, a handle and the absence of hex.
            EXPECT_TRUE(keys.count("ms") && keys.count("handle")) << line;
            EXPECT_EQ(keys.count("hex"), 0u) << line;
        }
    }
}

}  // namespace
}  // namespace qx::emu
