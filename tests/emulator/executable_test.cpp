// Tests of quenstral-receiver-emulator run as a process: its options, its one-line errors,
// the line it prints when plugged in, a clean unplug on SIGINT and SIGTERM, and a bench.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "emulator/trace.h"
#include "tests/emulator/host.h"

namespace qx::emu {
namespace {

using namespace qx::test;

// A running emulator process with its output and error pipes.
class Process {
  public:
    // Starts the program with its standard output and error on two pipes. O_CLOEXEC keeps the
    // original descriptors out of the new program, while the copies made by dup2 do not carry that
    // flag and so survive execv.
    explicit Process(std::vector<std::string> args) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<char*> argv;
        // The program name goes in before the pointers are collected: inserting can move the
        // strings, and argv points into them until execv has run.
        args.insert(args.begin(), QX_EMULATOR_PROGRAM);
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            execv(argv[0], argv.data());
            // Reached when execv fails. _exit skips the exit handlers and buffered output that the
            // child copied from the test process, which exit would run and flush a second time.
            _exit(127);
        }
        // The parent must give up its write ends, or reading to the end of a pipe would never
        // finish even after the child has ended.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Process() {
        // A pid that was already waited for may belong to another process by now, and kill with -1
        // would signal far more than one, so both cases are excluded. The Wait after the kill
        // reaps the child.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
        close(out_);
        close(err_);
    }

    // The next line of standard output, or "" when none comes within the (generous) wait.
    std::string ReadLine() {
        std::string line;
        char c = 0;
        pollfd ready{out_, POLLIN, 0};
        // Reads one byte at a time so that nothing after the newline is taken from the next call.
        // The ten seconds apply to each byte; on a timeout or end of file the part read so far is
        // returned.
        while (poll(&ready, 1, 10000) == 1 && read(out_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    // Blocks until the write end is closed, which comes with the end of the process, so the tests
    // call Wait before Errors.
    std::string ReadAll(int fd) {
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof(buffer))) > 0) {
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }
    std::string Errors() { return ReadAll(err_); }

    void Signal(int signal) { kill(pid_, signal); }
    // The exit code, or -1 when killed by a signal.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
};

struct BadArgumentsCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

void PrintTo(const BadArgumentsCase& c, std::ostream* os) {
    *os << c.name;
}

class BadArgumentsTest : public ::testing::TestWithParam<BadArgumentsCase> {};

TEST_P(BadArgumentsTest, EndWithOneLineAndExitCodeTwo) {
    TempDir dir;
    std::vector<std::string> args = GetParam().args;
    // Points the bridge into the temporary directory, so that arguments accepted by mistake would
    // not create a socket elsewhere.
    args.push_back("--bridge-dir");
    args.push_back(dir.Path() + "/bridge");
    Process process(args);
    EXPECT_EQ(process.Wait(), 2);
    std::string errors = process.Errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(errors.rfind("quenstral-receiver-emulator: ", 0), 0u) << errors;
    EXPECT_NE(errors.find(GetParam().says), std::string::npos) << errors;
}

// In FaultOnAReceiverNotServed a count of 2 serves QXUSB-0 and QXUSB-1, so QXUSB-2 is one past the
// end. The counts 0 and 65 fall outside the accepted range on either side.
INSTANTIATE_TEST_SUITE_P(
    Options, BadArgumentsTest,
    ::testing::Values(
        BadArgumentsCase{"UnknownFault", {"--fault", "prep-late"}, "unknown step \"prep-late\""},
        BadArgumentsCase{"FaultCount", {"--fault", "data-short@0"}, "not a count"},
        BadArgumentsCase{"ReceiverVersion", {"--receiver-version", "1.x"}, "--receiver-version"},
        BadArgumentsCase{"RemoteVersion", {"--remote-version", "never"}, "or none"},
        BadArgumentsCase{"NegativeDelay", {"--programming-ms", "-1"}, "--programming-ms"},
        BadArgumentsCase{"NotANumber", {"--unplug-after", "soon"}, "--unplug-after"},
        BadArgumentsCase{"UnknownOption", {"--colour"}, "--colour"},
        BadArgumentsCase{"NoReceivers", {"--count", "0"}, "--count"},
        BadArgumentsCase{"BenchTooLarge", {"--count", "65"}, "--count"},
        BadArgumentsCase{"FaultOnAReceiverNotServed",
                         {"--count", "2", "--fault", "QXUSB-2=prep-short"},
                         "no receiver QXUSB-2 is served (QXUSB-0 to QXUSB-1)"},
        BadArgumentsCase{"UnknownFaultOnAReceiver",
                         {"--fault", "QXUSB-0=prep-late"},
                         "unknown step \"prep-late\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExecutableTest, RefusesAnUnsafeBridgeDirectoryWithExitCodeOne) {
    TempDir dir;
    // Mode 0755 lets group and others read and enter the directory. The options are well formed,
    // so the exit code is 1 and not the 2 of a bad argument.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    Process process({"--bridge-dir", dir.Path()});
    EXPECT_EQ(process.Wait(), 1);
    std::string errors = process.Errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("open to group or others"), std::string::npos) << errors;
}

TEST(ExecutableTest, RefusesABadDeviceName) {
    TempDir dir;
    Process process({"--bridge-dir", dir.Path() + "/b", "--device", "../QXUSB"});
    EXPECT_EQ(process.Wait(), 1);
    EXPECT_NE(process.Errors().find("is not a device name"), std::string::npos);
}

class SignalTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalTest, ServesUntilTheSignalThenUnplugsCleanly) {
    TempDir dir;
    std::string bridge = dir.Path() + "/bridge";
    std::string trace = dir.Path() + "/trace.jsonl";
    Process process({"--bridge-dir", bridge, "--device", "QXUSB-7", "--receiver-version", "1.05",
                     "--remote-version", "none", "--trace", trace, "--state",
                     dir.Path() + "/state"});
    // The line is also the signal that the socket exists; connecting before it has been read would
    // race with the start of the process.
    ASSERT_EQ(process.ReadLine(), "plugged in: " + bridge + "/QXUSB-7");
    Host host(bridge + "/QXUSB-7");
    ASSERT_TRUE(host.Open());
    host.Write(VersionQuery());
    Transfer reply = host.Read(72);
    ASSERT_EQ(reply.count, 72u);
    // Byte 12 is the low byte of the receiver's minor version, so 1.05 is read as minor 5. Byte 40
    // begins the remote's major version.
    EXPECT_EQ(reply.bytes[12], 5);
    EXPECT_EQ(reply.bytes[40], 0) << "no remote control";
    process.Signal(GetParam());
    EXPECT_TRUE(host.Control().WaitClosed());
    // The socket, the state file and the trace are examined after the process has ended, when it
    // can no longer change them.
    EXPECT_EQ(process.Wait(), 0);
    struct stat st {};
    EXPECT_NE(lstat((bridge + "/QXUSB-7").c_str(), &st), 0) << "the socket is gone";
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/state/state.json"));
    std::ifstream file(trace);
    std::string line;
    int lines = 0;
    while (std::getline(file, line)) {
        TraceRecord record;
        EXPECT_TRUE(ParseTraceLine(line, &record)) << line;
        ++lines;
    }
    EXPECT_GE(lines, 5);  // three opens, a write, a read
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

// The length of the version reply from the receiver at socket.
uint32_t VersionReplyLength(const std::string& socket) {
    // Uses EXPECT because the ASSERT macros need a function returning void. The Host closes its
    // connections on return, which leaves the receiver free for another client.
    Host host(socket);
    EXPECT_TRUE(host.Open()) << socket;
    host.Write(VersionQuery());
    return host.Read(72).count;
}

TEST(ExecutableTest, BenchServesEachReceiverWithItsOwnFaultsAndTrace) {
    TempDir dir;
    std::string bridge = dir.Path() + "/bridge";
    Process process({"--bridge-dir", bridge, "--device", "QXUSB-4", "--count", "2", "--fault",
                     "QXUSB-5=version-short", "--trace", dir.Path() + "/t.jsonl"});
    // The two receivers may report in either order, so the lines are compared as a set.
    std::set<std::string> plugged = {process.ReadLine(), process.ReadLine()};
    EXPECT_EQ(plugged, std::set<std::string>({"QXUSB-4: plugged in: " + bridge + "/QXUSB-4",
                                              "QXUSB-5: plugged in: " + bridge + "/QXUSB-5"}));
    EXPECT_EQ(VersionReplyLength(bridge + "/QXUSB-4"), 72u);
    EXPECT_EQ(VersionReplyLength(bridge + "/QXUSB-5"), 20u);
    process.Signal(SIGTERM);
    EXPECT_EQ(process.Wait(), 0);
    for (const char* name : {"QXUSB-4", "QXUSB-5"}) {
        // Each receiver writes its own trace, with its name put before the extension: t.jsonl
        // becomes t.QXUSB-4.jsonl.
        std::ifstream trace(dir.Path() + "/t." + name + ".jsonl");
        std::string line;
        ASSERT_TRUE(std::getline(trace, line)) << name;
        TraceRecord record;
        EXPECT_TRUE(ParseTraceLine(line, &record)) << line;
        EXPECT_FALSE(std::filesystem::exists(bridge + "/" + name)) << "the socket is gone";
    }
}

TEST(ExecutableTest, SecondEmulatorOnTheSameDeviceRefusesToStart) {
    TempDir dir;
    std::string bridge = dir.Path() + "/bridge";
    Process first({"--bridge-dir", bridge});
    // Waiting for this line makes sure that the first process listens before the second one tries
    // the same path.
    ASSERT_EQ(first.ReadLine(), "plugged in: " + bridge + "/QXUSB-0");
    Process second({"--bridge-dir", bridge});
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Errors().find("already listens"), std::string::npos);
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
}

}  // namespace
}  // namespace qx::emu
