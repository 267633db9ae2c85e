// quenstral-flash's run under /etc/quenstral/flash.conf, in-process, with the configuration
// folder pointed into a temporary folder and no receiver behind the bridge.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/os/bridge_dir.h"
#include "platform/os/config_files.h"
#include "tests/package/package_fixture.h"
#include "tools/quenstral-flash/exit_codes.h"
#include "tools/quenstral-flash/upgrade.h"

namespace qx::flashtool {
namespace {

using nlohmann::json;
using qx::test::Bytes;

// Runs the upgrade routine inside the test process with a given flash.conf and checks its JSON
// lines and exit code. The constructor points the configuration lookup into a temporary folder,
// Run writes the file there, frames a small unsigned package and collects one parsed object per
// output line. The tests tell by index which step came when, so an extra warning shifts what
// follows it. The destructor clears both overrides, since they belong to the process and would
// reach later tests.
class FlashConfTest : public ::testing::Test {
  protected:
    FlashConfTest() {
        qx::os::config::SetConfigDirectories((dir_.Path() / "etc").string(),
                                             (dir_.Path() / "user").string());
    }
    ~FlashConfTest() override {
        qx::os::config::SetConfigDirectories("", "");
        qx::os::bridge::SetBridgeDirectory("");
    }

    // A dry run on an unsigned package with flash.conf holding conf; its JSON lines.
    int Run(const std::string& conf, std::vector<json>* lines) {
        dir_.Write("etc/flash.conf", qx::test::Text(conf));
        Bytes payload = qx::test::Concat(
            {qx::test::Group("Rc", 0x01140500, qx::test::Record(4, 0, "rc", "", Bytes(64, 1))),
             qx::test::Group("Rx", 0x01160400, qx::test::Record(1, 0, "boot", "", Bytes(64, 2))),
             qx::test::EndMarker()});
        FlashOptions options;
        options.package = dir_.Write("u.pkg", qx::test::Frame(0x30474B50, payload));
        options.dryRun = true;
        options.json = true;
        // This folder is never created, so a run that gets past the package checks finds no
        // receiver.
        options.bridgeDir = (dir_.Path() / "no-bridge").string();
        std::ostringstream out, err;
        std::istringstream answers;
        // The answers stream is empty, so a question would meet end of input instead of waiting.
        int exit = RunUpgrade(options, *MakeJsonReporter({.out = out, .err = err}), answers);
        std::istringstream text(out.str());
        for (std::string line; std::getline(text, line);) {
            lines->push_back(json::parse(line));
        }
        return exit;
    }

    qx::test::TempDir dir_;
};

TEST_F(FlashConfTest, RequireSignatureRefusesAnUnsignedPackageBeforeLookingForTheReceiver) {
    std::vector<json> lines;
    EXPECT_EQ(Run("# site policy\nrequire-signature = yes\ncolour = blue\n", &lines),
              kExitNoPackage);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].at("event"), "warning");
    EXPECT_NE(lines[1].at("text").get<std::string>().find("flash.conf:3: unknown setting"),
              std::string::npos);
    EXPECT_EQ(lines[2].at("status"), "unsigned");
    EXPECT_EQ(lines[2].at("required"), true);
    EXPECT_NE(lines[3].at("text").get<std::string>().find("require-signature in "),
              std::string::npos)
        << lines[3];
}

// With no unknown setting the signature moves up to index 1, and the exit code shows that the run
// got as far as looking for the receiver.
TEST_F(FlashConfTest, WithoutTheRequirementTheRunGoesOnToTheReceiver) {
    std::vector<json> lines;
    EXPECT_EQ(Run("require-signature = no\n", &lines), kExitNoReceiver);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1].at("status"), "unsigned");
    EXPECT_EQ(lines[1].at("required"), false);
    EXPECT_EQ(lines[2].at("event"), "warning");
}

}  // namespace
}  // namespace qx::flashtool
