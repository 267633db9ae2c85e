// Tests of the emulator through the bridge, with raw clients doing what the utility does:
// opens, device controls, the version query, the download exchange, restarts and kept state.
#include "emulator/emulator.h"
#include "bytes/little_endian.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "emulator/md5.h"
#include "emulator/receiver.h"
#include "tests/emulator/host.h"

namespace qx::emu {
namespace {

using namespace qx::test;
namespace wire = qx::os::bridge;

// Reads four bytes with no bounds check, so callers first assert that the reply has its full 72
// bytes. The highest offset used here is 48, which reads bytes 48 to 51.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
    return qx::ReadLe32(bytes.data() + offset);
}

// Members are destroyed in reverse order of declaration: host, emulator, log, dir. The emulator
// holds a pointer to log and keeps its socket under dir, so both must stay declared before it.
class EmulatorTest : public ::testing::Test {
  protected:
    EmulatorOptions Options() {
        EmulatorOptions options;
        options.bridgeDir = dir.Path() + "/bridge";
        options.programmingMs = 20;
        options.restartMs = 30;
        options.log = &log;
        return options;
    }

    // Can be called again within one test: the assignment destroys the previous emulator before
    // the new one is started. The host is built last, once a successful start has put the socket
    // in place.
    void Start(EmulatorOptions options) {
        emulator = std::make_unique<Emulator>(std::move(options));
        std::string error;
        ASSERT_TRUE(emulator->Start(&error)) << error;
        host = std::make_unique<Host>(emulator->SocketPath());
    }
    void Start() { Start(Options()); }

    void OpenHost() { ASSERT_TRUE(host->Open()); }

    // What the emulator said; read once it has stopped, so nothing writes meanwhile.
    std::string StoppedLog() {
        emulator->Stop();
        return log.str();
    }

    // A new host, after the old one's connections were dropped.
    void Reconnect() {
        host = std::make_unique<Host>(emulator->SocketPath());
        OpenHost();
    }

    TempDir dir;
    std::ostringstream log;
    std::unique_ptr<Emulator> emulator;
    std::unique_ptr<Host> host;
};

TEST_F(EmulatorTest, PrintsOneLineWithTheSocketWhenPluggedIn) {
    Start();
    EXPECT_TRUE(emulator->IsPlugged());
    // Since C++17 the object expression is evaluated before the call's arguments, so StoppedLog
    // has stopped the emulator by the time log.str() is searched for the first newline.
    EXPECT_EQ(StoppedLog().substr(0, log.str().find('\n')),
              "plugged in: " + dir.Path() + "/bridge/QXUSB-0");
}

TEST_F(EmulatorTest, OpensPipesAndRefusesOthers) {
    Start();
    // PIPE00 comes twice to show that a pipe can be opened again after it was closed; each client
    // is destroyed at the end of its loop pass.
    const std::pair<const char*, int64_t> opens[] = {
        {"PIPE00", 0}, {"PIPE01", 0}, {"PIPE00", 0}, {"PIPE02", 2}, {"PIPE99", 2}};
    for (const auto& [pipe, status] : opens) {
        RawClient client;
        EXPECT_EQ(client.Open(emulator->SocketPath(), pipe), status) << pipe;
    }
    // This client stays in scope, so its handle is still open when the second one asks for the
    // same name. That overlap is what gives the sharing violation.
    RawClient first;
    ASSERT_EQ(first.Open(emulator->SocketPath(), ""), 0);
    RawClient second;
    EXPECT_EQ(second.Open(emulator->SocketPath(), ""), wire::kSharingViolation);
}

TEST_F(EmulatorTest, ProbeAnswersADescriptorRecord) {
    Start();
    OpenHost();
    // The count follows the length asked for, not the length of the record: 256 asked gives 256,
    // though byte 0 puts the record at 9, and 9 asked gives 9.
    Transfer info = host->Control(wire::kControlQueryInfo, 256);
    ASSERT_TRUE(info.completed);
    EXPECT_EQ(info.status, 0u);
    ASSERT_EQ(info.count, 256u);
    EXPECT_EQ(info.bytes[0], 9);  // record length
    EXPECT_EQ(info.bytes[3], 1);  // a remote control is there
    EXPECT_EQ(info.bytes[4], 1);  // receiver 1.21.00
    EXPECT_EQ(info.bytes[5], 21);
    Transfer nine = host->Control(wire::kControlQueryInfo, 9);
    EXPECT_EQ(nine.count, 9u);
    Transfer unknown = host->Control(0x220008, 0);
    EXPECT_EQ(unknown.status, wire::kNotSupported);
}

// A remote of nullopt stands for a receiver without a remote control; the test then expects a
// default Version in the remote fields.
struct VersionCase {
    const char* name;
    Version receiver;
    std::optional<Version> remote;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in its messages; without
// it the parameter would be printed as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionReplyTest : public EmulatorTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionReplyTest, CarriesBothVersionsAtTheirOffsets) {
    EmulatorOptions options = Options();
    options.receiver = GetParam().receiver;
    options.remote = GetParam().remote;
    Start(options);
    OpenHost();
    Transfer request = host->Write(VersionQuery());
    EXPECT_EQ(request.count, 8u);
    Transfer reply = host->Read(72);
    ASSERT_EQ(reply.count, 72u);
    EXPECT_EQ(std::vector<uint8_t>(reply.bytes.begin(), reply.bytes.begin() + 8),
              std::vector<uint8_t>({72, 0, 0, 0, 2, 0, 3, 0}));
    Version remote = GetParam().remote.value_or(Version{});
    const uint32_t want[6] = {GetParam().receiver.major,
                              GetParam().receiver.minor,
                              GetParam().receiver.build,
                              remote.major,
                              remote.minor,
                              remote.build};
    // The receiver's three words start at 8 and the remote's at 40, each four bytes,
    // little-endian. In WideFields the receiver's minor 300 lies at offset 12 as 44, 1, 0, 0, so a
    // field cut to one byte would read 44 and fail.
    const size_t offsets[6] = {8, 12, 16, 40, 44, 48};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Word(reply.bytes, offsets[i]), want[i]) << "offset " << offsets[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionReplyTest,
    ::testing::Values(VersionCase{"WithRemote", {1, 21, 0}, Version{1, 19, 7}},
                      VersionCase{"WithoutRemote", {2, 3, 4}, std::nullopt},
                      VersionCase{"WideFields", {65535, 300, 1}, Version{0, 1, 65535}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ImageCase {
    const char* name;
    uint32_t length;
    uint16_t type;
    std::vector<uint32_t> writes;
};

void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadTest : public EmulatorTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(DownloadTest, VerifiesAndProgramsTheImage) {
    Start();
    OpenHost();
    std::vector<uint8_t> image = MakeImage(GetParam().length, GetParam().type, Version{1, 30, 2});
    Download d = RunDownload(*host, image, GetParam().type);
    EXPECT_EQ(d.prepWrite.count, 12u);
    EXPECT_EQ(d.prepReply.bytes, std::vector<uint8_t>({8, 0, 0, 0, 5, 0, 0, 0}));
    ASSERT_EQ(d.dataWrites.size(), GetParam().writes.size());
    for (size_t i = 0; i < d.dataWrites.size(); ++i) {
        EXPECT_EQ(d.dataWrites[i].count, GetParam().writes[i]) << "write " << i;
    }
    EXPECT_TRUE(d.digestMatched);
    EXPECT_EQ(d.verifyReply.bytes.size(), 22u);
    EXPECT_EQ(d.flashReply.bytes, std::vector<uint8_t>({8, 0, 0, 0, 5, 2, 0, 0}));
    std::map<uint32_t, ProgrammedImage> images = emulator->ProgrammedImages();
    // Asserted before the lookup, because operator[] inserts a default entry for a missing type
    // and would turn an absent image into a puzzling mismatch.
    ASSERT_EQ(images.count(GetParam().type), 1u);
    EXPECT_EQ(images[GetParam().type],
              (ProgrammedImage{GetParam().length, Md5Hex(image), Version{1, 30, 2}}));
    EmulatorCounters counters = emulator->Counters();
    EXPECT_EQ(counters.dataWrites, GetParam().writes.size());
    EXPECT_EQ(counters.dataBytes, GetParam().length);
    EXPECT_EQ(counters.imagesProgrammed, 1u);
    EXPECT_EQ(counters.refusedRequests, 0u);
}

// The stream is a 12-byte header plus the image, cut at 60000. 65536 + 12 = 65548 gives 60000 and
// 5548; 59988 + 12 fills exactly one write, with no empty one after it; 59989 + 12 = 60001 leaves
// one byte over; 100 + 12 = 112.
INSTANTIATE_TEST_SUITE_P(
    Images, DownloadTest,
    ::testing::Values(
        ImageCase{.name = "Full64k", .length = 65536, .type = 2, .writes = {60000, 5548}},
        ImageCase{.name = "OneFullWrite", .length = 59988, .type = 1, .writes = {60000}},
        ImageCase{.name = "OneByteOver", .length = 59989, .type = 3, .writes = {60000, 1}},
        ImageCase{.name = "Small", .length = 100, .type = 6, .writes = {112}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmulatorTest, RemoteImageShowsLcdProgressWhileProgramming) {
    Start();
    OpenHost();
    Download d = RunDownload(*host, MakeImage(1000, 4), 4);
    EXPECT_EQ(d.flashReply.bytes.at(6), 0);
    std::string text = StoppedLog();
    // The bar has ten cells, so 10% fills one and 100% fills ten; the two searches cover both ends
    // of the progress.
    EXPECT_NE(text.find("remote control LCD: [#.........] 10%"), std::string::npos) << text;
    EXPECT_NE(text.find("remote control LCD: [##########] 100%"), std::string::npos) << text;
}

TEST_F(EmulatorTest, RemoteImageWithoutARemoteControlFails) {
    EmulatorOptions options = Options();
    options.remote.reset();
    Start(options);
    OpenHost();
    Download d = RunDownload(*host, MakeImage(1000, 3, Version{1, 20, 0}), 3);
    EXPECT_EQ(d.flashReply.bytes.at(6), kReplyNoRemote);
    EXPECT_TRUE(emulator->ProgrammedImages().empty());
}

TEST_F(EmulatorTest, RestartComesBackRunningWhatItProgrammed) {
    Start();
    OpenHost();
    // The three types update different things: 3 the remote control, 1 the boot loader and 2 the
    // receiver. Their versions differ, so a mix-up would show in the checks after the restart.
    ASSERT_TRUE(RunDownload(*host, MakeImage(3000, 3, Version{1, 20, 1}), 3).digestMatched);
    ASSERT_TRUE(RunDownload(*host, MakeImage(2000, 1, Version{1, 2, 0}), 1).digestMatched);
    ASSERT_TRUE(RunDownload(*host, MakeImage(70000, 2, Version{1, 22, 3}), 2).digestMatched);
    // Programming alone changes nothing that runs.
    EXPECT_EQ(emulator->ReceiverVersion(), (Version{1, 21, 0}));
    EXPECT_EQ(host->Write(RestartRequest()).count, 6u);
    // The old connection must be seen to close first. WaitPlugged(true) alone could return at
    // once, while the device had not yet gone away.
    EXPECT_TRUE(host->Requests().WaitClosed());
    ASSERT_TRUE(emulator->WaitPlugged(true, 10000));
    Reconnect();
    host->Write(VersionQuery());
    Transfer reply = host->Read(72);
    ASSERT_EQ(reply.count, 72u);
    EXPECT_EQ(Word(reply.bytes, 8), 1u);
    EXPECT_EQ(Word(reply.bytes, 12), 22u);
    EXPECT_EQ(Word(reply.bytes, 16), 3u);
    EXPECT_EQ(Word(reply.bytes, 44), 20u);
    EXPECT_EQ(Word(reply.bytes, 48), 1u);
    EXPECT_EQ(emulator->BootLoaderVersion(), (Version{1, 2, 0}));
    EmulatorCounters counters = emulator->Counters();
    // One restart is one unplug but two plugs, as the first start counts as a plug too.
    EXPECT_EQ(counters.restarts, 1u);
    EXPECT_EQ(counters.unplugs, 1u);
    EXPECT_EQ(counters.plugs, 2u);
}

TEST_F(EmulatorTest, RestartRemovesTheSocketWhileAway) {
    EmulatorOptions options = Options();
    // A minute keeps the device away while the checks run; with the usual 30 ms the socket could
    // be back before lstat looks for it.
    options.restartMs = 60000;
    Start(options);
    OpenHost();
    host->Write(RestartRequest());
    ASSERT_TRUE(emulator->WaitPlugged(false, 10000));
    struct stat st {};
    EXPECT_NE(lstat(emulator->SocketPath().c_str(), &st), 0);
    EXPECT_TRUE(host->Control().WaitClosed());
}

TEST_F(EmulatorTest, StateDirKeepsVersionsAndImagesAcrossRuns) {
    EmulatorOptions options = Options();
    options.stateDir = dir.Path() + "/state";
    Start(options);
    OpenHost();
    std::vector<uint8_t> image = MakeImage(5000, 2, Version{1, 30, 0});
    ASSERT_TRUE(RunDownload(*host, image, 2).digestMatched);
    emulator->Stop();
    // The next run is a power-on: it runs what was programmed, whatever the options say.
    Start(options);
    EXPECT_EQ(emulator->ReceiverVersion(), (Version{1, 30, 0}));
    EXPECT_EQ(emulator->RemoteVersion(), (Version{1, 19, 7}));
    ASSERT_EQ(emulator->ProgrammedImages().count(2), 1u);
    EXPECT_EQ(emulator->ProgrammedImages()[2].md5, Md5Hex(image));
    // The absence has to be stored as a state of its own. If it were merely left out, the next run
    // could fall back to the remote version it would start with.
    emulator->SetRemoteVersion(std::nullopt);
    emulator->Stop();
    Start(options);
    EXPECT_EQ(emulator->RemoteVersion(), std::nullopt);
}

TEST_F(EmulatorTest, RefusesToStartOnABrokenStateFile) {
    ASSERT_EQ(mkdir((dir.Path() + "/state").c_str(), 0700), 0);
    std::ofstream(dir.Path() + "/state/state.json") << "{\"receiver\": \"one\"}";
    EmulatorOptions options = Options();
    options.stateDir = dir.Path() + "/state";
    Emulator broken(options);
    std::string error;
    EXPECT_FALSE(broken.Start(&error));
    EXPECT_NE(error.find("state.json is not a receiver state"), std::string::npos) << error;
    EXPECT_FALSE(broken.IsPlugged());
}

TEST_F(EmulatorTest, DeviceResetDropsAHalfReceivedImage) {
    Start();
    OpenHost();
    std::vector<uint8_t> image = MakeImage(65536, 2);
    std::vector<std::vector<uint8_t>> writes = DataWrites(image);
    host->Write(PrepRequest(65536));
    host->Read(8);
    host->Write(writes[0]);
    EXPECT_EQ(host->Control(wire::kControlResetDevice, 0).status, 0u);
    // The rest of the image now reads as a request of its own, and is refused.
    host->Write(writes[1]);
    // 65536 + 12 = 65548 bytes were due and 60000 had come. Had the reset kept the image, the last
    // 5548 would have completed it and this count would be 0.
    EXPECT_EQ(emulator->Counters().refusedRequests, 1u);
    EXPECT_TRUE(RunDownload(*host, image, 2).digestMatched);
}

TEST_F(EmulatorTest, HostGoneMidImageDropsIt) {
    Start();
    OpenHost();
    std::vector<uint8_t> image = MakeImage(65536, 2);
    host->Write(PrepRequest(65536));
    host->Read(8);
    host->Write(DataWrites(image)[0]);
    // Closes the connections with 5548 bytes of the image still to come, and does so before
    // Reconnect builds the next Host.
    host.reset();
    // Without the drop, the next host's prep request would be taken as the old image's data.
    Reconnect();
    Download d = RunDownload(*host, image, 2);
    EXPECT_EQ(d.prepReply.count, 8u);
    EXPECT_TRUE(d.digestMatched);
}

TEST_F(EmulatorTest, PipeResetAbortsAPendingReadBeforeItsOwnCompletion) {
    Start();
    OpenHost();
    uint32_t read = host->StartRead(8);
    // The completions are checked in the order they came back: first the read, ended with
    // kAborted, then the reset itself with status 0. A host can therefore treat the read as
    // finished once the reset completes.
    std::vector<Received> completions = host->ResetPipe(host->Replies());
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[0].header.id, read);
    EXPECT_EQ(completions[0].header.a, wire::kAborted);
    EXPECT_EQ(completions[1].header.a, 0u);
    // A reply made after the reset goes to the next read, not the aborted one.
    host->Write(VersionQuery());
    EXPECT_EQ(host->Read(72).count, 72u);
}

TEST_F(EmulatorTest, ReplyMadeBeforeAReadIsQueued) {
    Start();
    OpenHost();
    host->Write(VersionQuery());
    host->Write(PrepRequest(10));
    // Replies wait in the order they were made, so the 72-byte version reply must be read before
    // the 8-byte prep reply.
    EXPECT_EQ(host->Read(72).count, 72u);
    EXPECT_EQ(host->Read(8).bytes, std::vector<uint8_t>({8, 0, 0, 0, 5, 0, 0, 0}));
}

TEST_F(EmulatorTest, TransfersOnTheWrongHandleAreNotSupported) {
    Start();
    OpenHost();
    // The reply pipe takes no writes, the request pipe takes no reads, and the control handle
    // takes no writes; each mismatch still gets a completion instead of silence.
    auto done = host->Replies().Call(wire::kWrite, 90, 0, 0, VersionQuery());
    ASSERT_TRUE(done);
    EXPECT_EQ(done->header.a, wire::kNotSupported);
    auto read = host->Requests().Call(wire::kRead, 91, 8, 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->header.a, wire::kNotSupported);
    auto control = host->Control().Call(wire::kWrite, 92, 0, 0, VersionQuery());
    ASSERT_TRUE(control);
    EXPECT_EQ(control->header.a, wire::kNotSupported);
}

}  // namespace
}  // namespace qx::emu
