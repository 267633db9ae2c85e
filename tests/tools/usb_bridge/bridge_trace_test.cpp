// The bridge's trace file is written for its user alone: a fresh file gets mode 0600, and a
// path planted as a symbolic link or a FIFO is refused and what it points at is left alone.
#include "tools/quenstral-usb-bridge/bridge_trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qx::usbbridge {
namespace {

// Checks how BridgeTrace creates and fills its file, working in a fresh temporary directory for
// each test. Entry builds the small records that are passed to Add. One test opens a new path,
// adds two entries and inspects the mode and text on disk. The other plants something at the path
// first, then expects Open to fail and the planted link's target to keep its contents.
TraceEntry Entry(const char* handle, const char* op) {
    TraceEntry entry;
    entry.handle = handle;
    entry.op = op;
    return entry;
}

class BridgeTraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/qx-bridge-trace-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    static std::string Contents(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir_;
};

TEST_F(BridgeTraceTest, WritesOneLineAnEntryToAFileOnlyItsOwnerMayRead) {
    std::string path = dir_ + "/trace.jsonl";
    BridgeTrace trace;
    std::string error;
    ASSERT_TRUE(trace.Open(path, &error)) << error;
    trace.Add(Entry("PIPE01", "write"));
    trace.Add(Entry("PIPE00", "read"));

    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The trace is still open here, so the two lines must have reached the file by the time Add
    // returned.
    std::string text = Contents(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find("\"PIPE01\""), std::string::npos) << text;
}

TEST_F(BridgeTraceTest, RefusesAPlantedPathAndLeavesItsTargetAlone) {
    std::string victim = dir_ + "/victim";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before any link to it is made.
    std::ofstream(victim) << "keep me";
    struct Plant {
        const char* name;
        bool (*make)(const std::string& victim, const std::string& path);
    };
    const Plant plants[] = {
        {"symbolic link",
         [](const std::string& target, const std::string& path) {
             return symlink(target.c_str(), path.c_str()) == 0;
         }},
        {"FIFO", [](const std::string&,
                    const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.name);
        std::string path = dir_ + "/" + plant.name;
        ASSERT_TRUE(plant.make(victim, path));
        BridgeTrace trace;
        std::string error;
        // Opening a FIFO for writing normally blocks until a reader appears. There is no reader
        // here, so an Open that waited for one would hang the test.
        EXPECT_FALSE(trace.Open(path, &error));
        EXPECT_NE(error.find("cannot write the trace file " + path), std::string::npos) << error;
        // Adding after a failed Open must do nothing harmful; the check after the loop would catch
        // text written through the link.
        trace.Add(Entry("PIPE01", "write"));
    }
    EXPECT_EQ(Contents(victim), "keep me");
}

}  // namespace
}  // namespace qx::usbbridge
