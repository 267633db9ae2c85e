// DownloadAndFlash against the emulator: write sizes, percents, wire bytes, every quick row of
// the failure table, and the calls that end before anything is sent.
#include "flash/download_and_flash.h"

#include <gtest/gtest.h>

#include "bytes/hex_text.h"
#include "tests/device/transfer_log.h"
#include "tests/flash/exchange_fixture.h"

namespace qx::test::flash {
namespace {

using qx::emu::Fault;
using qx::emu::FaultStep;

// One image's transfer: its data writes and its percent reports.
struct Shape {
    const char* name;
    uint32_t length;
    // Bytes of the same job sent by earlier calls. They count towards the percents, so the second
    // image of a job carries on where the first one ended.
    int32_t bytesBefore;
    int32_t jobTotal;
    std::vector<uint32_t> dataWrites;  // the first one includes the 12-byte header
    // One report follows each data write except the last, so an image that fits in one write has
    // none.
    std::vector<int32_t> percents;
    // True when bytesBefore + length reaches jobTotal. Only then is the final success reported.
    bool endsJob;
};

std::vector<uint32_t> MainFirmwareWrites() {
    // 1419082 image bytes and the 12-byte header make 1419094, which is 23 writes of 60000 and one
    // of 39094.
    std::vector<uint32_t> writes(23, 60000);
    writes.push_back(39094);
    return writes;
}

// Sending data takes the percents up to 70, rounded down: 70 * (bytesBefore + image bytes sent) /
// jobTotal. For 65536 bytes the first write gives 70 * 59988 / 65536 = 64. For the main firmware
// the second write gives 70 * (25856 + 119988) / 1444938 = 7. The 59989-byte case stops at 69
// because the division drops the fraction.
const Shape kShapes[] = {
    {.name = "one full first write",
     .length = 59988,
     .bytesBefore = 0,
     .jobTotal = 59988,
     .dataWrites = {60000},
     .percents = {},
     .endsJob = true},
    {.name = "one byte over the first write",
     .length = 59989,
     .bytesBefore = 0,
     .jobTotal = 59989,
     .dataWrites = {60000, 1},
     .percents = {69},
     .endsJob = true},
    {.name = "remote control image",
     .length = 65536,
     .bytesBefore = 0,
     .jobTotal = 65536,
     .dataWrites = {60000, 5548},
     .percents = {64},
     .endsJob = true},
    {.name = "boot loader, first of two",
     .length = 25856,
     .bytesBefore = 0,
     .jobTotal = 1444938,
     .dataWrites = {25868},
     .percents = {},
     .endsJob = false},
    {.name = "main firmware, second of two",
     .length = 1419082,
     .bytesBefore = 25856,
     .jobTotal = 1444938,
     .dataWrites = MainFirmwareWrites(),
     .percents = {4,  7,  9,  12, 15, 18, 21, 24, 27, 30, 33, 36,
                  39, 41, 44, 47, 50, 53, 56, 59, 62, 65, 68},
     .endsJob = true},
};

TEST_F(ExchangeTest, SplitsDataAndReportsPercentsAcrossTheJob) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        // The reports are gathered in a global, so those of the shape before have to go first.
        gReports.clear();
        StartEmulator();
        OpenDevice();
        std::vector<uint8_t> image = MakeImage(shape.length);
        EXPECT_EQ(Flash(image, 2, shape.bytesBefore, shape.jobTotal), 1);
        StopEmulator();

        std::vector<qx::emu::TraceRecord> writes = Writes();
        // The two extra writes are the prep request in front and the flash command at the end.
        // This is also why the data writes are read from index 1.
        ASSERT_EQ(writes.size(), shape.dataWrites.size() + 2);
        for (size_t i = 0; i < shape.dataWrites.size(); ++i) {
            EXPECT_EQ(writes[i + 1].length, shape.dataWrites[i]) << "data write " << i;
        }
        std::vector<Report> expected = {Starting()};
        for (int32_t percent : shape.percents) {
            expected.push_back(Sending(percent));
        }
        // The flashing and success reports repeat the last sending percent, or 0 when the image
        // went out in a single write.
        int32_t last = shape.percents.empty() ? 0 : shape.percents.back();
        expected.push_back(Flashing(last));
        if (shape.endsJob) {
            expected.push_back(FlashedOk(last));
        }
        EXPECT_EQ(gReports, expected);
        // The programmed images are looked up by type, here the 2 passed to Flash. The digest
        // shows that the pieces were put together into the same image.
        EXPECT_EQ(emulator_->ProgrammedImages()[2].md5, Md5Hex(image.data(), image.size()));
    }
}

TEST_F(ExchangeTest, SendsTheExactWireBytes) {
    StartEmulator();
    OpenDevice();
    std::vector<uint8_t> image = MakeImage(65536);
    // The type's high 16 bits do not travel, both bytes of the low 16 do: the flash command
    // carries 0x0104.
    ASSERT_EQ(Flash(image, 0x00070104, 0, 65536), 1);
    StopEmulator();

    std::vector<qx::emu::TraceRecord> writes = Writes();
    ASSERT_EQ(writes.size(), 4u);
    // The last four bytes are the image length in little-endian order: 00 00 01 00 is 65536.
    EXPECT_EQ(writes[0].hex,
              "0c00000005000000"
              "00000100");
    EXPECT_EQ(writes[0].count, 12u);

    // The header ends in the same little-endian length as the prep request, and the receiver
    // compares the two.
    const uint8_t header[12] = {0x0c, 0x00, 0x01, 0x00, 5, 1, 0, 0, 0x00, 0x00, 0x01, 0x00};
    std::vector<uint8_t> first(header, header + 12);
    first.insert(first.end(), image.begin(), image.begin() + 59988);
    // The trace keeps 64 bytes as hex, here the 12 of the header and the first 52 of the image.
    // The digest on the next line covers the rest of the write.
    EXPECT_EQ(writes[1].hex, qx::HexText(first.data(), 64));
    EXPECT_EQ(writes[1].md5, Md5Hex(first.data(), first.size()));
    EXPECT_EQ(writes[2].md5, Md5Hex(image.data() + 59988, 5548));
    // The final 04 01 is the type 0x0104, low byte first; the 0x0007 above it is gone.
    EXPECT_EQ(writes[3].hex, "0800000005020401");

    std::vector<qx::emu::TraceRecord> reads = Reads();
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].length, 8u);   // prep reply
    EXPECT_EQ(reads[1].length, 22u);  // verify reply
    EXPECT_EQ(reads[2].length, 8u);   // flash reply
    // The receiver files the image under the 16 bits that travelled, not under the full type given
    // to Flash.
    EXPECT_EQ(emulator_->ProgrammedImages()[0x0104].length, 65536u);
}

// Every transfer of the exchange with the time-out it is given, whether the verify step passes
// or not (after a mismatch the flash command and its reply still get theirs).
TEST_F(ExchangeTest, GivesEachTransferItsOwnTimeOut) {
    using qx::test::AskedRead;
    using qx::test::AskedWrite;
    // 130000 bytes and the header split into 60000, 60000 and 10012, so the list has a full first
    // write, a full middle one and a short last one. The flash command and its reply have longer
    // time-outs than the rest.
    const std::vector<qx::test::AskedTransfer> expected = {
        AskedWrite(12, 5000),    AskedRead(8, 5000),      AskedWrite(60000, 5000),
        AskedWrite(60000, 5000), AskedWrite(10012, 5000), AskedRead(22, 5000),
        AskedWrite(8, 30000),    AskedRead(8, 300000)};
    for (bool verified : {true, false}) {
        SCOPED_TRACE(verified ? "verified" : "digest differs");
        StartEmulator(verified ? std::vector<Fault>{}
                               : std::vector{Once(FaultStep::kVerifyWrongDigest)});
        OpenDevice();
        std::vector<uint8_t> image = MakeImage(130000);
        // Created after the device is open and separately for each pass, so it holds the transfers
        // of this one Flash call.
        qx::test::TransferLog log;
        EXPECT_EQ(Flash(image, 2, 0, 130000), verified ? 1 : 0);
        EXPECT_EQ(log.Transfers(), expected);
        StopEmulator();
    }
}

TEST_F(ExchangeTest, WithoutCallbackSendsTheSameAndReportsNothing) {
    StartEmulator();
    OpenDevice();
    std::vector<uint8_t> image = MakeImage(130000);
    ASSERT_EQ(Flash(image, 2, 0, 130000), 1);
    StopEmulator();
    // Taken before the emulator is started again, so that the first run's writes are there to
    // compare with the second's.
    std::vector<qx::emu::TraceRecord> withReports = Writes();
    gReports.clear();
    StartEmulator();
    OpenDevice();
    ASSERT_EQ(Flash(image, 2, 0, 130000, nullptr), 1);
    StopEmulator();
    std::vector<qx::emu::TraceRecord> without = Writes();
    EXPECT_TRUE(gReports.empty());
    ASSERT_EQ(without.size(), withReports.size());
    // Equal digests show that the bytes of each write are the same, not merely their number and
    // sizes.
    for (size_t i = 0; i < without.size(); ++i) {
        EXPECT_EQ(without[i].length, withReports[i].length);
        EXPECT_EQ(without[i].md5, withReports[i].md5);
    }
}

// The rows reached at once, by a short, refused or failed transfer; those that need a real
// time-out are in the slow tests. Writes traced: prep, two data writes, flash command (a
// refused one too; a write the unplugged receiver never saw is not).
const FailureRow kQuickRows[] = {
    {"prep request short",
     {Once(FaultStep::kPrepShort)},
     {Starting(), Failed(0, "Couldn't write to device")},
     1,
     false,
     0,
     false},
    {"prep request refused",
     {Once(FaultStep::kPrepRefused)},
     {Starting(), Failed(0, "Couldn't write to device")},
     1,
     false,
     0,
     false},
    {"prep status not 0",
     {Once(FaultStep::kPrepStatus)},
     {Starting(), Failed(0, "Prep failed")},
     1,
     false,
     0,
     false},
    {"first data write short",
     {Once(FaultStep::kDataShort, 1)},
     {Starting(), Failed(0, "Error transferring data")},
     2,
     false,
     0,
     false},
    {"second data write short",
     {Once(FaultStep::kDataShort, 2)},
     {Starting(), Sending(64), Failed(64, "Error transferring data")},
     3,
     false,
     0,
     false},
    {"second data write refused",
     {Once(FaultStep::kDataRefused, 2)},
     {Starting(), Sending(64), Failed(64, "Error transferring data")},
     3,
     false,
     0,
     false},
    {"unplugged during data",
     {Once(FaultStep::kUnplugDuringData, 2)},
     {Starting(), Sending(64), Failed(64, "Error transferring data")},
     2,
     false,
     0,
     false},
    {"flash command short",
     {Once(FaultStep::kFlashShort)},
     {Starting(), Sending(64), Flashing(64), Failed(64, "Couldn't send flash command")},
     4,
     true,
     4,
     false},
    {"flash command refused",
     {Once(FaultStep::kFlashRefused)},
     {Starting(), Sending(64), Flashing(64), Failed(64, "Couldn't send flash command")},
     4,
     true,
     4,
     false},
    {"flash status not 0",
     {Once(FaultStep::kFlashStatus)},
     {Starting(), Sending(64), Flashing(64), Failed(64, "Error programming data")},
     4,
     true,
     4,
     true},
    // The quick form of a flash reply that never comes: the reply read fails.
    {"unplugged while programming",
     {Once(FaultStep::kUnplugDuringProgramming)},
     {Starting(), Sending(64), Flashing(64), Failed(64, "No response from flash command")},
     4,
     true,
     4,
     false},
};

TEST_F(ExchangeTest, QuickFailuresReportTheirTextAndStop) {
    // A failure report repeats the percent reached before it: 0 until the first data write has
    // succeeded, 64 after it. The flashing report appears only in rows whose verify step passed,
    // so its place in a row also shows how far the exchange got.
    for (const FailureRow& row : kQuickRows) {
        CheckFailureRow(row);
    }
}

TEST_F(ExchangeTest, DigestMismatchStillSendsFlashCommandWithZero) {
    // After a mismatch all four writes are still made, but the flash command carries type 0, and
    // no flashing report is sent. The mismatch stays the last report even though the flash reply
    // comes.
    CheckFailureRow({"digest differs",
                     {Once(FaultStep::kVerifyWrongDigest)},
                     {Starting(), Sending(64), Failed(64, "MD5 signature mismatch")},
                     4,
                     true,
                     0,
                     true});
    EXPECT_TRUE(emulator_->ProgrammedImages().empty());
}

// Whichever one of the 16 digest bytes the receiver got wrong, the digests differ.
TEST_F(ExchangeTest, DigestWrongInAnyOneByteIsAMismatch) {
    for (uint32_t byte = 0; byte < qx::emu::kDigestBytes; ++byte) {
        SCOPED_TRACE("digest byte " + std::to_string(byte));
        // The last field picks the digest byte that is made wrong. Going through all 16 catches a
        // comparison that covers only part of the digest: one that looked at the first 4 bytes
        // would pass bytes 4 to 15.
        const Fault wrong{FaultStep::kVerifyWrongDigest, 0, qx::emu::FaultMode::kOnce, byte};
        CheckFailureRow({"digest differs in one byte",
                         {wrong},
                         {Starting(), Sending(64), Failed(64, "MD5 signature mismatch")},
                         4,
                         true,
                         0,
                         true});
        EXPECT_TRUE(emulator_->ProgrammedImages().empty());
    }
}

TEST_F(ExchangeTest, DigestMismatchThenFlashFailureReportsBoth) {
    // The second fault can only strike because the flash command is sent even after a mismatch.
    // Both failures are reported, in the order they happened and at the same percent.
    CheckFailureRow({"digest differs, then the flash command is cut short",
                     {Once(FaultStep::kVerifyWrongDigest), Once(FaultStep::kFlashShort)},
                     {Starting(), Sending(64), Failed(64, "MD5 signature mismatch"),
                      Failed(64, "Couldn't send flash command")},
                     4,
                     true,
                     0,
                     false});
}

TEST_F(ExchangeTest, ClosedDeviceSendsNothingAndReportsNothing) {
    StartEmulator();
    std::vector<uint8_t> image = MakeImage(1000);
    // OpenDevice is left out on purpose. The call returns 0 before its starting report, so even
    // that one is absent.
    EXPECT_EQ(Flash(image, 2, 0, 1000), 0);
    StopEmulator();
    EXPECT_TRUE(gReports.empty());
    EXPECT_TRUE(Writes().empty());
}

TEST_F(ExchangeTest, PipeThatDidNotOpenEndsTheCallSilently) {
    // Either pipe missing is enough to end the call, so each is made to fail on its own while the
    // other opens.
    for (FaultStep step : {FaultStep::kOpenPipe01, FaultStep::kOpenPipe00}) {
        StartEmulator({Once(step)});
        OpenDevice();
        std::vector<uint8_t> image = MakeImage(1000);
        EXPECT_EQ(Flash(image, 2, 0, 1000), 0);
        StopEmulator();
        EXPECT_TRUE(gReports.empty());
        EXPECT_TRUE(Writes().empty());
    }
}

TEST_F(ExchangeTest, EmptyImageEndsTheCallSilently) {
    StartEmulator();
    OpenDevice();
    const uint8_t byte = 0;
    // Each case breaks one condition: a null image with a positive length, then a valid pointer
    // with a length of zero and a negative one.
    const struct {
        const uint8_t* image;
        int32_t length;
    } kCases[] = {{nullptr, 100}, {&byte, 0}, {&byte, -1}};
    for (const auto& c : kCases) {
        // Called directly, since a vector passed through Flash could not express a null image of
        // 100 bytes or a negative length.
        EXPECT_EQ(device_.DownloadAndFlash(c.image, c.length, 2, 0, 100, RecordReport), 0);
    }
    StopEmulator();
    EXPECT_TRUE(gReports.empty());
    EXPECT_TRUE(Writes().empty());
}

}  // namespace
}  // namespace qx::test::flash
