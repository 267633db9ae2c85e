// Tests of the files the emulator writes for its user: the trace is never written through a
// symbolic link, into another user's file or into anything but a regular file, and is made
// 0600; the state directory is held to the bridge directory's rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "emulator/emulator.h"
#include "tests/emulator/host.h"

namespace qx::emu {
namespace {

using namespace qx::test;

// Starts real emulators on paths prepared in a temporary directory, then checks Start's error and
// what is left on disk. The two parameterized suites share UnsafeCase: a row plants something
// unsafe at the trace or state path, and Start must fail with an error that names the path and the
// reason. The trace suite also checks that the victim file kept its text. The other tests cover
// accepted paths: the modes of what is made, and the emptying of an older trace.
constexpr uid_t kOtherUser = 65534;
constexpr const char* kVictimText = "somebody else's file\n";

// A file that cannot be opened reads as "", so a victim that disappeared fails the comparison with
// kVictimText too.
std::string Contents(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The permission bits of path itself (not of what a link names); 0 when it is not there.
uint32_t ModeOf(const std::string& path) {
    struct stat st {};
    // The mask drops the file type but keeps the set-id and sticky bits, so a comparison with 0600
    // also requires those to be clear.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsFifo(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// What a test plants at path before the emulator starts; false: the test cannot plant it.
using Plant = std::function<bool(const std::string& dir, const std::string& path)>;

// One unsafe setup and the fragment of Start's error that must name it. needsRoot marks plants
// that use chown, which an ordinary user cannot do.
struct UnsafeCase {
    const char* name;
    Plant plant;
    const char* says;
    bool needsRoot = false;
};

void PrintTo(const UnsafeCase& c, std::ostream* os) {
    *os << c.name;
}

class PrivateFilesTest : public ::testing::Test {
  protected:
    // The options point at the fixture's log, so an emulator made from them must not outlive the
    // fixture.
    EmulatorOptions Options() {
        EmulatorOptions options;
        options.bridgeDir = dir.Path() + "/bridge";
        options.log = &log;
        return options;
    }
    // Start's error, or "" when it started.
    std::string StartError(const EmulatorOptions& options) {
        // The emulator is local, so it is already destroyed when the caller looks at the files it
        // left.
        Emulator emulator(options);
        std::string error;
        return emulator.Start(&error) ? "" : error;
    }

    TempDir dir;
    std::ostringstream log;
};

bool PlantVictim(const std::string& victim, uid_t owner) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // its mode and owner change.
    std::ofstream(victim) << kVictimText;
    // Mode 0666 lets anyone write, so permission bits alone would not stop the emulator and the
    // refusal has to come from its own check. chmod is used because the umask would trim the mode
    // at creation.
    return chmod(victim.c_str(), 0666) == 0 &&
           (owner == getuid() || chown(victim.c_str(), owner, owner) == 0);
}

class UnsafeTraceTest : public PrivateFilesTest,
                        public ::testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeTraceTest, IsRefusedAndLeftAsItWas) {
    // Skips before planting, since a chown refused to an ordinary user would otherwise fail the
    // assertion below.
    if (GetParam().needsRoot && getuid() != 0) {
        GTEST_SKIP() << "only root can plant another user's file";
    }
    std::string trace = dir.Path() + "/trace.jsonl";
    ASSERT_TRUE(GetParam().plant(dir.Path(), trace));
    // A FIFO someone reads: its open does not block, so only the check can refuse it.
    int reader = !IsFifo(trace) ? -1 : open(trace.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EmulatorOptions options = Options();
    options.traceFile = trace;
    // The reader stays open across Start; without one, opening the FIFO for writing would block or
    // fail by itself and the check would not be reached.
    std::string error = StartError(options);
    if (reader >= 0) {
        close(reader);
    }
    EXPECT_NE(error.find("cannot write the trace file " + trace), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
    EXPECT_EQ(Contents(dir.Path() + "/victim"), kVictimText);
}

INSTANTIATE_TEST_SUITE_P(
    Plants, UnsafeTraceTest,
    ::testing::Values(UnsafeCase{"SymbolicLink",
                                 [](const std::string& d, const std::string& path) {
                                     // The link leads to a writable file of the same user, so the
                                     // link itself is the only ground for refusal.
                                     return PlantVictim(d + "/victim", getuid()) &&
                                            symlink((d + "/victim").c_str(), path.c_str()) == 0;
                                 },
                                 "it is a symbolic link"},
                      UnsafeCase{"OtherUsersFile",
                                 [](const std::string& d, const std::string& path) {
                                     // After the rename and the hard link, the trace path and
                                     // "victim" are two names for one file, so anything written
                                     // through the trace path would show in the victim's text.
                                     return PlantVictim(d + "/victim", kOtherUser) &&
                                            rename((d + "/victim").c_str(), path.c_str()) == 0 &&
                                            link(path.c_str(), (d + "/victim").c_str()) == 0;
                                 },
                                 "it belongs to another user", true},
                      UnsafeCase{"Fifo",
                                 [](const std::string& d, const std::string& path) {
                                     // Nothing connects this victim to the FIFO; it is there
                                     // because the test compares the victim's text for every row.
                                     return PlantVictim(d + "/victim", getuid()) &&
                                            mkfifo(path.c_str(), 0600) == 0;
                                 },
                                 "it is not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrivateFilesTest, TraceIsMadeForTheUserAlone) {
    EmulatorOptions options = Options();
    options.traceFile = dir.Path() + "/trace.jsonl";
    Emulator emulator(options);
    std::string error;
    ASSERT_TRUE(emulator.Start(&error)) << error;
    // A host connects so that the run has some traffic before the trace is examined.
    EXPECT_TRUE(Host(emulator.SocketPath()).Open());
    emulator.Stop();
    EXPECT_EQ(ModeOf(options.traceFile), 0600u);
    EXPECT_NE(Contents(options.traceFile), "") << "the trace was written";
}

TEST_F(PrivateFilesTest, TraceOfAnEarlierRunIsEmptiedFirst) {
    EmulatorOptions options = Options();
    options.traceFile = dir.Path() + "/trace.jsonl";
    // The old content is long, so a trace written over it without truncation would leave a tail of
    // x's. The check relies on the new trace containing no x of its own.
    std::ofstream(options.traceFile) << std::string(100000, 'x');
    Emulator emulator(options);
    std::string error;
    ASSERT_TRUE(emulator.Start(&error)) << error;
    emulator.Stop();
    EXPECT_EQ(Contents(options.traceFile).find('x'), std::string::npos);
}

class UnsafeStateDirTest : public PrivateFilesTest,
                           public ::testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeStateDirTest, IsRefused) {
    if (GetParam().needsRoot && getuid() != 0) {
        GTEST_SKIP() << "only root can plant another user's directory";
    }
    EmulatorOptions options = Options();
    options.stateDir = dir.Path() + "/state";
    ASSERT_TRUE(GetParam().plant(dir.Path(), options.stateDir));
    std::string error = StartError(options);
    // The directory and the reason must stand next to each other in the error, so each says text
    // begins with the verb.
    EXPECT_NE(error.find("state directory " + options.stateDir + " " + GetParam().says),
              std::string::npos)
        << error;
}

INSTANTIATE_TEST_SUITE_P(
    Plants, UnsafeStateDirTest,
    ::testing::Values(UnsafeCase{"OpenToOthers",
                                 [](const std::string&, const std::string& path) {
                                     // mkdir's mode is subject to the umask, where 0777 could come
                                     // out as 0755; chmod sets the exact bits.
                                     return mkdir(path.c_str(), 0700) == 0 &&
                                            chmod(path.c_str(), 0777) == 0;
                                 },
                                 "is open to group or others"},
                      UnsafeCase{"OtherUsersDirectory",
                                 [](const std::string&, const std::string& path) {
                                     // The mode is already the accepted 0700, which leaves the
                                     // owner as the only thing wrong.
                                     return mkdir(path.c_str(), 0700) == 0 &&
                                            chown(path.c_str(), kOtherUser, kOtherUser) == 0;
                                 },
                                 "is owned by another user", true},
                      UnsafeCase{"SymbolicLink",
                                 [](const std::string& d, const std::string& path) {
                                     // The target is a proper private directory, so this row
                                     // passes only if the link is not followed when the path is
                                     // checked.
                                     return mkdir((d + "/real").c_str(), 0700) == 0 &&
                                            symlink((d + "/real").c_str(), path.c_str()) == 0;
                                 },
                                 "is not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrivateFilesTest, MissingStateDirectoryIsMadeForTheUserAlone) {
    EmulatorOptions options = Options();
    // Neither "kept" nor "state" exists yet, so Start has to make the parent as well.
    options.stateDir = dir.Path() + "/kept/state";
    ASSERT_EQ(StartError(options), "");
    EXPECT_EQ(ModeOf(options.stateDir), 0700u);
    EXPECT_TRUE(std::filesystem::exists(options.stateDir + "/state.json"));
}

}  // namespace
}  // namespace qx::emu
