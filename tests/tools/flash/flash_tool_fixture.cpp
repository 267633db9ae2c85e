// The quenstral-flash bench: temporary folder, emulator, packages.
#include "tests/tools/flash/flash_tool_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qx::test::flashtool {

using nlohmann::json;

namespace {

// Sets up what the flash tests need: a temporary folder with a signing key, an emulator or a bench
// of them, packages built from JSON manifests, and runs of the tool against them. The constructor
// makes the folder and the key first, because the package, bridge and configuration paths lie
// inside that folder. A test then starts an emulator, builds a package and runs the tool, and
// reads the result from its output or the emulator's trace.
json Image(const std::string& name, uint32_t type, uint32_t size, const std::string& version) {
    return {{"name", name},
            {"description", "v" + version},
            {"type", type},
            {"version", version},
            {"data", {{"generate", {{"size", size}, {"seed", type}, {"version", version}}}}}};
}

json GroupOf(const std::string& name, const std::string& version, const json& images) {
    return {{"name", name}, {"version", version}, {"items", images}};
}

}  // namespace

// The remote-control group goes first. With the default recipe the images are 3000, 2000 and
// 130000 bytes, 135000 in all, a total that tests rely on.
json Manifest(const PackageRecipe& s) {
    json items = json::array();
    if (s.withRemoteGroup) {
        items.push_back(GroupOf(
            s.remoteGroupName, s.remoteGroupVersion,
            json::array({Image(s.remoteImageName, 4, s.remoteSize, s.remoteImageVersion)})));
    }
    items.push_back(
        GroupOf("Rx", s.receiverGroupVersion,
                json::array({Image("Boot image", 1, s.bootSize, "1.00.03"),
                             Image("Main image", 2, s.receiverSize, s.receiverImageVersion)})));
    return {{"endMarker", true}, {"items", items}};
}

FlashToolTest::FlashToolTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-flash-XXXXXX").string();
    // mkdtemp replaces the Xs inside pattern itself, so pattern holds the real path afterwards. On
    // failure dir_ stays empty and the check below reports it.
    dir_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    EXPECT_FALSE(dir_.empty());
    // The programs run by the test trust its key, and nothing of the user's configuration.
    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    // The folder has to exist before keygen runs, as the key pair is written straight into it.
    std::filesystem::create_directories(Path("config/quenstral/keys.d"));
    ToolRun run = RunTool(QX_PKG_BINARY, {"keygen", "--output", KeyBase()}, Path("pkg.err"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

FlashToolTest::~FlashToolTest() {
    // The emulators go before the folder, since their bridge directory lies inside it.
    emulator_.reset();
    bench_.reset();
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ignored);
}

qx::emu::EmulatorOptions FlashToolTest::QuickOptions() {
    qx::emu::EmulatorOptions options;
    options.programmingMs = 20;
    options.restartMs = 100;
    return options;
}

qx::emu::Emulator& FlashToolTest::StartEmulator(qx::emu::EmulatorOptions options) {
    // This replaces whatever bridge directory the caller set, so that emulator and tool meet in
    // the same folder.
    options.bridgeDir = BridgeDir();
    emulator_ = std::make_unique<qx::emu::Emulator>(options);
    std::string error;
    EXPECT_TRUE(emulator_->Start(&error)) << error;
    return *emulator_;
}

qx::emu::EmulatorBench& FlashToolTest::StartBench(uint32_t count, qx::emu::BenchOptions options) {
    options.each.bridgeDir = BridgeDir();
    options.count = count;
    bench_ = std::make_unique<qx::emu::EmulatorBench>(options);
    std::string error;
    EXPECT_TRUE(bench_->Start(&error)) << error;
    return *bench_;
}

std::string FlashToolTest::BuildPackage(const PackageRecipe& recipe, const std::string& name) {
    std::string manifest = Path(name + ".json");
    // The stream is a temporary, closed at the end of this statement, so the manifest is complete
    // on disk before the build reads it.
    std::ofstream(manifest) << Manifest(recipe).dump();
    std::vector<std::string> build = {"build", manifest, "-o", Path(name)};
    if (!recipe.withRemoteGroup) {
        build.push_back("--allow-partial");
    }
    ToolRun run = RunTool(QX_PKG_BINARY, build, Path("pkg.err"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (recipe.sign) {
        run = RunTool(QX_PKG_BINARY, {"sign", "--key", KeyBase() + ".key", Path(name)},
                      Path("pkg.err"));
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    return Path(name);
}

std::vector<std::string> FlashToolTest::Args(std::vector<std::string> args) const {
    args.push_back("--bridge-dir");
    args.push_back(BridgeDir());
    return args;
}

ToolRun FlashToolTest::Flash(const std::vector<std::string>& args) {
    return RunTool(QX_FLASH_BINARY, Args(args), Path("flash.err"));
}

std::unique_ptr<ToolProcess> FlashToolTest::StartFlash(const std::vector<std::string>& args) {
    return std::make_unique<ToolProcess>(QX_FLASH_BINARY, Args(args), Path("flash.err"));
}

// Needs a started emulator_; a bench's receivers are not looked at.
std::vector<std::string> FlashToolTest::RequestWrites() const {
    std::vector<std::string> writes;
    for (const qx::emu::TraceRecord& record : emulator_->Trace()) {
        if (record.handle == "PIPE01" && record.op == "write") {
            writes.push_back(record.hex);
        }
    }
    return writes;
}

void ReadUpTo(ToolProcess& tool, const std::string& event) {
    std::string line;
    // The match expects JSON without blanks around the colon. The matching line is consumed too,
    // and the loop also ends when the tool has no more output.
    while (tool.ReadLine(&line) && line.find("\"event\":\"" + event + "\"") == std::string::npos) {
    }
}

std::vector<json> JsonLines(const std::string& out) {
    std::vector<json> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        // Without exceptions a bad line gives a discarded value. It fails the test but is still
        // appended, so later lines keep their indices.
        json object = json::parse(line, nullptr, false);
        EXPECT_FALSE(object.is_discarded()) << "not JSON: " << line;
        lines.push_back(object);
    }
    return lines;
}

}  // namespace qx::test::flashtool
