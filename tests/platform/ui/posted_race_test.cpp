// The TSan build's canary: a race through a posted call is reported with the suppressions of
// tests/sanitizer/tsan.supp in force, and a hand-off through one is not. A rule there that
// hides the posted call's path, or a hand-off mark that covers more than the posting, fails
// the first case; a missing mark fails the second.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <ostream>
#include <string>

namespace qx::ui {
namespace {

struct ChildRun {
    int exitCode = -1;
    std::string output;
};

// Runs the race program in mode with its sanitizer output on stderr, joined to stdout.
ChildRun RunPostedRace(const std::string& mode) {
    const char* inherited = getenv("TSAN_OPTIONS");
    const std::string options = std::string(inherited != nullptr ? inherited : "") +
                                ":suppressions=" QX_TSAN_SUPPRESSIONS
                                ":halt_on_error=1:exitcode=66:log_path=stderr";
    const std::string command =
        "TSAN_OPTIONS='" + options + "' '" QX_POSTED_RACE_PROGRAM "' " + mode + " 2>&1";
    ChildRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        run.output.append(chunk, n);
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct CanaryCase {
    const char* name;
    const char* mode;
    bool reported;
};

void PrintTo(const CanaryCase& c, std::ostream* os) {
    *os << c.name;
}

class PostedRaceCanaryTest : public ::testing::TestWithParam<CanaryCase> {};

TEST_P(PostedRaceCanaryTest, ReportsExactlyTheRaceThroughThePostedCall) {
    const CanaryCase& c = GetParam();
    const ChildRun run = RunPostedRace(c.mode);
    const bool reported = run.output.find("ThreadSanitizer: data race") != std::string::npos;
    EXPECT_EQ(reported, c.reported) << run.output;
    if (c.reported) {
        EXPECT_EQ(run.exitCode, 66) << run.output;
        // The report names the planted accesses: the write after posting, the handler's read.
        EXPECT_NE(run.output.find("posted_race_main.cpp"), std::string::npos) << run.output;
    } else {
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("posted call ran, saw 1"), std::string::npos) << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PostedRaceCanaryTest,
    ::testing::Values(
        CanaryCase{.name = "WriteAfterPostIsReported", .mode = "after-post", .reported = true},
        CanaryCase{.name = "WriteBeforePostIsHandedOff", .mode = "handed-off", .reported = false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::ui
