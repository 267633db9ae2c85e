// A bench for quenstral-flash run as a process: a temporary folder, an in-process emulator on
// a bridge directory inside it, and small packages built by quenstral-pkg from manifests and
// signed with a key of the test's own, trusted through XDG_CONFIG_HOME/quenstral/keys.d.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/emulator_bench.h"
#include "tests/tools/flash/tool_process.h"

namespace qx::test::flashtool {

// The versions and sizes of a test package: a remote-control group of one type-4 image and a
// receiver group of a boot image (type 1, which makes the group a receiver group) and a main
// image (type 2), each image's header carrying its own version.
struct PackageRecipe {
    std::string remoteGroupName = "Rc";
    std::string remoteImageName = "Remote image";
    std::string remoteGroupVersion = "1.20.05";
    std::string remoteImageVersion = "1.20.05";
    std::string receiverGroupVersion = "1.22.04";
    std::string receiverImageVersion = "1.22.04";
    uint32_t remoteSize = 3000;
    uint32_t bootSize = 2000;
    uint32_t receiverSize = 130000;  // three writes: two progress reports
    bool withRemoteGroup = true;
    bool sign = true;  // with the test's key, which quenstral-flash trusts through keys.d
};

nlohmann::json Manifest(const PackageRecipe& recipe);

class FlashToolTest : public ::testing::Test {
  protected:
    FlashToolTest();
    ~FlashToolTest() override;

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string BridgeDir() const { return Path("qxusb"); }

    // Starts the emulator on BridgeDir() with quick programming and restarts.
    qx::emu::Emulator& StartEmulator(qx::emu::EmulatorOptions options = QuickOptions());
    static qx::emu::EmulatorOptions QuickOptions();
    // Starts a bench of receivers QXUSB-0 to QXUSB-(count-1) on BridgeDir().
    qx::emu::EmulatorBench& StartBench(uint32_t count,
                                       qx::emu::BenchOptions options = QuickBench());
    static qx::emu::BenchOptions QuickBench() {
        return {.each = QuickOptions(), .count = 1, .faultsOf = {}};
    }
    qx::emu::Emulator& Receiver(const std::string& name) { return *bench_->ReceiverNamed(name); }

    // The test's key pair: KeyBase() + ".key" signs, its ".pub" is in the trusted keys.d.
    std::string KeyBase() const { return Path("config/quenstral/keys.d/test"); }

    // Builds the package with quenstral-pkg (and signs it, as the recipe says); its path.
    std::string BuildPackage(const PackageRecipe& recipe = {},
                             const std::string& name = "test.pkg");

    // quenstral-flash with args and --bridge-dir BridgeDir().
    std::vector<std::string> Args(std::vector<std::string> args) const;
    ToolRun Flash(const std::vector<std::string>& args);
    std::unique_ptr<ToolProcess> StartFlash(const std::vector<std::string>& args);

    // The emulator's counters, with no reference kept past the call.
    qx::emu::EmulatorCounters Counters() const { return emulator_->Counters(); }
    // The payload of every write on the request pipe, as hex.
    std::vector<std::string> RequestWrites() const;

    std::string dir_;
    std::unique_ptr<qx::emu::Emulator> emulator_;
    std::unique_ptr<qx::emu::EmulatorBench> bench_;
};

// Reads the tool's JSON lines up to one with the given event.
void ReadUpTo(ToolProcess& tool, const std::string& event);

// Every line of out parsed as JSON; a line that is not fails the test.
std::vector<nlohmann::json> JsonLines(const std::string& out);

}  // namespace qx::test::flashtool
