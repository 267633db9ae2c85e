// Tests of the emulator's keepTrace option: records kept for Trace() or not at all, and the
// trace file the same either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "emulator/emulator.h"
#include "emulator/trace.h"
#include "tests/emulator/host.h"

namespace qx::emu {
namespace {

using namespace qx::test;

struct Session {
    std::vector<TraceRecord> records;
    // The trace file's lines without their times; the closes, whose order depends on which
    // of the host's connections the server sees end first, sorted at the end.
    std::vector<nlohmann::json> lines;
};

// A version query and a whole download of a two-write image, traced to a file.
Session RunSession(const std::string& dir, bool keepTrace) {
    EmulatorOptions options;
    options.bridgeDir = dir + "/bridge";
    options.traceFile = dir + "/trace.jsonl";
    options.programmingMs = 0;
    options.keepTrace = keepTrace;
    Emulator emulator(options);
    std::string error;
    EXPECT_TRUE(emulator.Start(&error)) << error;
    {
        Host host(emulator.SocketPath());
        EXPECT_TRUE(host.Open());
        host.Write(VersionQuery());
        host.Read(72);
        EXPECT_TRUE(RunDownload(host, MakeImage(65536, 2), 2).digestMatched);
    }
    emulator.Stop();
    Session session;
    session.records = emulator.Trace();
    std::ifstream file(options.traceFile);
    for (std::string line; std::getline(file, line);) {
        nlohmann::json object = nlohmann::json::parse(line);
        object.erase("ms");
        session.lines.push_back(object);
    }
    auto closes = std::stable_partition(session.lines.begin(), session.lines.end(),
                                        [](const nlohmann::json& l) { return l["op"] != "close"; });
    std::sort(closes, session.lines.end());
    return session;
}

TEST(TraceKeptTest, WithoutKeptRecordsTheFileHoldsTheSameLines) {
    TempDir kept, notKept;
    Session with = RunSession(kept.Path(), true);
    Session without = RunSession(notKept.Path(), false);
    EXPECT_EQ(with.lines.size(), with.records.size());
    EXPECT_TRUE(without.records.empty());
    ASSERT_FALSE(with.lines.empty());
    EXPECT_EQ(without.lines, with.lines);
}

TEST(TraceKeptTest, LogWantsRecordsOnlyWhenKeepingOrWriting) {
    TempDir dir;
    TraceLog memoryOnly;
    EXPECT_TRUE(memoryOnly.Wanted());
    memoryOnly.KeepRecords(false);
    EXPECT_FALSE(memoryOnly.Wanted());
    memoryOnly.Add(TraceRecord{});
    EXPECT_TRUE(memoryOnly.Records().empty());

    TraceLog fileOnly;
    std::string error;
    fileOnly.KeepRecords(false);
    ASSERT_TRUE(fileOnly.Open(dir.Path() + "/t.jsonl", &error)) << error;
    EXPECT_TRUE(fileOnly.Wanted());
}

}  // namespace
}  // namespace qx::emu
