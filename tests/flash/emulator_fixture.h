// Test support: a receiver emulator on a temporary bridge directory, images, and the
// emulator's trace of what went over the request pipe.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/usb_device.h"
#include "emulator/emulator.h"
#include "platform/os/bridge_dir.h"
#include "tests/flash/test_bytes.h"
#include "tests/platform/os/test_bridge_dir.h"

namespace qx::test::flash {

// Short enough for fast tests, long enough to be measured.
inline constexpr uint32_t kProgrammingMs = 20;

// A fault injected once, at the nth time its step is reached (data steps: the nth data write).
inline qx::emu::Fault Once(qx::emu::FaultStep step, uint32_t nth = 0) {
    return qx::emu::Fault{step, nth, qx::emu::FaultMode::kOnce};
}

// A private bridge directory with an emulator that can be started on it.
class EmulatorFixture : public ::testing::Test {
  protected:
    void TearDown() override {
        if (emulator_) {
            emulator_->Stop();
            emulator_.reset();
        }
    }

    // Starts the emulator with faults; programming takes kProgrammingMs.
    void StartEmulator(std::vector<qx::emu::Fault> faults = {}) {
        qx::emu::EmulatorOptions options;
        options.bridgeDir = dir_.Path();
        options.programmingMs = kProgrammingMs;
        options.faults = std::move(faults);
        emulator_ = std::make_unique<qx::emu::Emulator>(options);
        std::string error;
        ASSERT_TRUE(emulator_->Start(&error)) << error;
    }

    // The trace records of one pipe and operation ("PIPE01", "write"), in order.
    std::vector<qx::emu::TraceRecord> Records(const std::string& handle,
                                              const std::string& op) const {
        std::vector<qx::emu::TraceRecord> records;
        for (const qx::emu::TraceRecord& record : emulator_->Trace()) {
            if (record.handle == handle && record.op == op) {
                records.push_back(record);
            }
        }
        return records;
    }
    std::vector<qx::emu::TraceRecord> Writes() const { return Records("PIPE01", "write"); }
    // The reads of the exchange: the drain's, of REPLY_DRAIN_READ_SIZE bytes, left out.
    std::vector<qx::emu::TraceRecord> Reads() const {
        std::vector<qx::emu::TraceRecord> reads = Records("PIPE00", "read");
        std::erase_if(
            reads, [](const qx::emu::TraceRecord& r) { return r.length == REPLY_DRAIN_READ_SIZE; });
        return reads;
    }

    qx::test::TestBridgeDir dir_;
    std::unique_ptr<qx::emu::Emulator> emulator_;
};

}  // namespace qx::test::flash
