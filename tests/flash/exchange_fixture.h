// Test support for the exchange: an open device on the emulator, the progress reports of one
// DownloadAndFlash call, and the rows of the failure table.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "bytes/hex_text.h"
#include "device/usb_device.h"
#include "platform/os/time.h"
#include "tests/flash/emulator_fixture.h"

namespace qx::test::flash {

// One progress report; a null text reads "<null>".
struct Report {
    int32_t code;
    int32_t percent;
    std::string text;
    bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "(" << r.code << ", " << r.percent << ", \"" << r.text << "\")";
}

// The exchange runs on the test's own thread, so the reports need no lock.
inline std::vector<Report> gReports;

inline void RecordReport(int32_t code, int32_t percent, const char* text) {
    gReports.push_back({code, percent, text != nullptr ? text : "<null>"});
}

inline Report Starting() {
    return {0, 0, "Starting"};
}
inline Report Sending(int32_t percent) {
    return {1, percent, "Sending " + std::to_string(percent) + "%"};
}
inline Report Failed(int32_t percent, const char* text) {
    return {2, percent, text};
}
inline Report Flashing(int32_t percent) {
    return {5, percent, "Flashing!"};
}
inline Report FlashedOk(int32_t percent) {
    return {3, percent, "Flashed OK"};
}

// The flash command the host sends for an image type (or 0 after a failed verify).
inline std::string FlashCommandHex(uint16_t argument) {
    const uint8_t command[8] = {
        8, 0, 0, 0, 5, 2, static_cast<uint8_t>(argument), static_cast<uint8_t>(argument >> 8)};
    return qx::HexText(command, sizeof command);
}

// One failure of the exchange, injected through the emulator, on a 65,536-byte image of type 4.
struct FailureRow {
    const char* name;
    std::vector<qx::emu::Fault> faults;
    std::vector<Report> reports;  // every report of the call
    size_t tracedWrites;          // prep request, data writes and flash command
    bool tracedFlashCommand;      // the last write is the flash command (argument 0 after a failed
    uint16_t flashArgument;       // verify), or its first bytes when it was cut short
    bool tracedFlashReply;        // the flash reply was read after the command
    uint32_t waitsMs = 0;         // the real time-out the call waits out, at least
};

class ExchangeTest : public EmulatorFixture {
  protected:
    void SetUp() override {
        EmulatorFixture::SetUp();
        gReports.clear();
    }
    void TearDown() override {
        device_.Close();
        EmulatorFixture::TearDown();
    }

    void OpenDevice() { ASSERT_EQ(device_.Open(), 1); }

    int Flash(const std::vector<uint8_t>& image, uint32_t type, int32_t bytesBefore,
              int32_t jobTotal, FlashProgressCallback progress = RecordReport) {
        return device_.DownloadAndFlash(image.data(), static_cast<int32_t>(image.size()), type,
                                        bytesBefore, jobTotal, progress);
    }

    // Closes the device and stops the emulator, so that its trace is complete.
    void StopEmulator() {
        device_.Close();
        emulator_->Stop();
    }

    // Runs the row's exchange and checks its reports, what was sent and the result 0.
    void CheckFailureRow(const FailureRow& row) {
        SCOPED_TRACE(row.name);
        gReports.clear();
        StartEmulator(row.faults);
        OpenDevice();
        std::vector<uint8_t> image = MakeImage(65536);
        const uint32_t start = qx::os::TickCount();
        EXPECT_EQ(Flash(image, 4, 0, 65536), 0);
        EXPECT_GE(qx::os::TickCount() - start, row.waitsMs) << "the time-out was cut short";
        StopEmulator();
        EXPECT_EQ(gReports, row.reports);

        std::vector<qx::emu::TraceRecord> writes = Writes();
        ASSERT_EQ(writes.size(), row.tracedWrites);
        if (row.tracedFlashCommand) {
            const qx::emu::TraceRecord& command = writes.back();
            EXPECT_EQ(command.length, 8u);
            EXPECT_TRUE(FlashCommandHex(row.flashArgument).starts_with(command.hex)) << command.hex;
        }
        std::vector<qx::emu::TraceRecord> reads = Reads();
        bool flashReplyRead =
            reads.size() == 3u && reads.back().length == 8u && reads.back().count == 8u;
        EXPECT_EQ(flashReplyRead, row.tracedFlashReply);
    }

    UsbDevice device_;
};

}  // namespace qx::test::flash
