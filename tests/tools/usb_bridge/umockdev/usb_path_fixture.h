// The bench of the usb tests: the emulated USB receiver in this process (which runs under
// umockdev's preload), quenstral-usb-bridge as a child that sees it through libusb, and the
// utility's programs run against the bridge's directory.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "tests/e2e/child_process.h"
#include "tests/e2e/line_watch.h"
#include "tests/tools/flash/tool_process.h"
#include "tests/tools/usb_bridge/umockdev/usb_receiver.h"

namespace qx::test::usbmock {

using qx::test::flashtool::ToolRun;

// Generous: the same runs take a few seconds, also on a loaded machine.
inline constexpr uint32_t kWaitMs = 20000;

// The digest the seeded state gives the old image of type.
std::string OldMd5(uint32_t type);

class UsbPathTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The receiver, running 1.21.00 with remote control 1.19.07 and an old image of each
    // type, with quick programming and restarts.
    void StartReceiver(const UsbIdentity& identity = {});
    // quenstral-usb-bridge for the receiver's ids with extra options, once it watches USB.
    void StartBridge(const std::vector<std::string>& extra = {}) {
        StartBridgeOn(BridgeDir(), bridge_, bridgeLog_, extra);
    }
    void StartBridgeOn(const std::string& dir, qx::test::e2e::ChildProcess& bridge,
                       qx::test::e2e::LineWatch& log, const std::vector<std::string>& extra = {});
    // Waits until the bridge's socket is there (or gone).
    bool WaitForSocket(bool present) const;

    // quenstral-flash with args and the shipped package, on the bridge's directory or dir.
    ToolRun Flash(const std::vector<std::string>& args) const { return FlashOn(BridgeDir(), args); }
    ToolRun FlashOn(const std::string& dir, const std::vector<std::string>& args) const;
    // qx-usb-device-call on the bridge's directory.
    ToolRun DeviceCall(const std::string& command) const;

    emu::Emulator& Receiver() { return receiver_->Emulator(); }
    std::map<uint32_t, emu::ProgrammedImage> Programmed() { return Receiver().ProgrammedImages(); }
    std::string BridgeDir() const { return Path("qxusb"); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // What went on, for a failure's message.
    std::string Story() const;

    qx::test::e2e::LineWatch receiverLog_;
    qx::test::e2e::LineWatch usbLog_;
    qx::test::e2e::LineWatch bridgeLog_;

  private:
    ToolRun RunClean(const std::string& program, std::vector<std::string> args) const;

    std::string dir_;
    std::unique_ptr<UsbReceiver> receiver_;
    qx::test::e2e::ChildProcess bridge_;
};

}  // namespace qx::test::usbmock
