// Tests of the emulator's parts on their own: MD5, versions, faults and their plan, the
// request parser.
#include <gtest/gtest.h>

#include <random>

#include "emulator/fault.h"
#include "emulator/fault_plan.h"
#include "emulator/md5.h"
#include "emulator/request.h"
#include "emulator/version.h"

namespace qx::emu {
namespace {

// Checks the emulator's building blocks by direct calls, with no bridge running: MD5 digests,
// version texts and words, fault texts and the moments a FaultPlan fires them, and the verdict of
// ParseHostRequest on raw writes. The cases are largely tables pairing an input with its expected
// result. Refused inputs are matched by a fragment of the error text, so rewording a message can
// fail a test. The plan tests build their faults with ParseFault, so a parsing failure shows up
// there too.
std::string Md5Text(const std::string& text) {
    Md5Bytes md5 = Md5Of(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return HexText(md5.data(), md5.size());
}

TEST(Md5Test, GivesTheStandardsExampleDigests) {
    // The last two texts, of 62 and 80 bytes, need a second 64-byte block: 62 bytes leave no room
    // for the padding byte and the 8-byte length, and 80 do not fit in one block at all.
    const std::pair<std::string, const char*> examples[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : examples) {
        EXPECT_EQ(Md5Text(text), digest) << '"' << text << '"';
    }
}

TEST(Md5Test, PiecesOfAnySizeGiveTheOneShotDigest) {
    std::vector<uint8_t> bytes(1419082);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    Md5Bytes whole = Md5Of(bytes.data(), bytes.size());
    // The sizes lie around MD5's 64-byte block. Pieces of 64 keep to block boundaries, while 63
    // and 65 move the split along with each call, so Add has to carry partial blocks over
    // correctly.
    for (size_t piece : {1, 55, 56, 63, 64, 65, 4096, 60000}) {
        Md5 md5;
        for (size_t at = 0; at < bytes.size(); at += piece) {
            // The last piece is cut to what remains: with pieces of 60000, the 24th holds 39082
            // bytes.
            md5.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
        }
        EXPECT_EQ(md5.Finish(), whole) << "pieces of " << piece;
    }
}

TEST(VersionTest, ParsesAndWritesTheTextForm) {
    // A missing third part reads as 0, as in "2.5", and 65535 is the largest major number shown to
    // pass.
    const std::pair<const char*, Version> good[] = {{"1.21.00", {1, 21, 0}},
                                                    {"1.19.7", {1, 19, 7}},
                                                    {"2.5", {2, 5, 0}},
                                                    {"65535.0.1", {65535, 0, 1}}};
    for (const auto& [text, want] : good) {
        Version got;
        std::string error;
        ASSERT_TRUE(ParseVersion(text, &got, &error)) << text << ": " << error;
        EXPECT_EQ(got, want) << text;
    }
    // These cover too few and too many parts, empty parts, letters, a sign, a leading space and a
    // number one past 65535.
    for (const char* bad : {"", "1", "1.", "1.2.3.4", "a.b", "1.-2", "65536.0", "1..2", " 1.2"}) {
        Version got;
        std::string error;
        EXPECT_FALSE(ParseVersion(bad, &got, &error)) << '"' << bad << '"';
        EXPECT_NE(error.find("is not a version"), std::string::npos);
    }
    // Minor and build are padded to two digits, but a longer build such as 123 is written whole.
    EXPECT_EQ(VersionText({1, 21, 0}), "1.21.00");
    EXPECT_EQ(VersionText({1, 9, 123}), "1.09.123");
    // The word holds major, minor and build from the top byte down: 0x01, 0x16 and 0x03 give
    // 1.22.3. The lowest byte is ignored, which the 0xFF in the next word shows.
    EXPECT_EQ(VersionFromWord(0x01160300), (Version{1, 22, 3}));
    EXPECT_EQ(VersionFromWord(0x020100FF), (Version{2, 1, 0}));
}

TEST(FaultTest, ParsesEveryStepWithCountAndMode) {
    // The loop follows AllFaultSteps, so a step added to that list is tested here without a
    // change.
    for (FaultStep step : AllFaultSteps()) {
        std::string name = FaultStepName(step);
        Fault fault;
        std::string error;
        ASSERT_TRUE(ParseFault(name, &fault, &error)) << error;
        // A bare step name means count 0, no count given, and a fault that fires once.
        EXPECT_EQ(fault, (Fault{step, 0, FaultMode::kOnce}));
        ASSERT_TRUE(ParseFault(name + "@3:always", &fault, &error)) << error;
        EXPECT_EQ(fault, (Fault{step, 3, FaultMode::kAlways}));
        EXPECT_EQ(FaultText(fault), name + "@3:always");
    }
}

TEST(FaultTest, WrongDigestTakesTheByteItChanges) {
    Fault fault;
    std::string error;
    // The digest byte comes between the step name and the count; 15 is the last index of a 16-byte
    // digest.
    ASSERT_TRUE(ParseFault("verify-wrong-digest#15@2:always", &fault, &error)) << error;
    EXPECT_EQ(fault, (Fault{FaultStep::kVerifyWrongDigest, 2, FaultMode::kAlways, 15}));
    EXPECT_EQ(FaultText(fault), "verify-wrong-digest#15@2:always");
    ASSERT_TRUE(ParseFault("verify-wrong-digest#0", &fault, &error)) << error;
    EXPECT_EQ(fault, (Fault{FaultStep::kVerifyWrongDigest, 0, FaultMode::kOnce, 0}));
    uint8_t digest[kDigestBytes] = {};
    SpoilDigest(Fault{FaultStep::kVerifyWrongDigest, 0, FaultMode::kOnce, 9}, digest);
    // Only the chosen byte may change, so the whole digest is compared and not just byte 9.
    for (uint32_t i = 0; i < kDigestBytes; ++i) {
        EXPECT_EQ(digest[i], i == 9 ? 0xFF : 0) << i;
    }
}

TEST(FaultTest, RefusesMalformedTextsSayingWhy) {
    // Counts written in a text start at 1, so "@0" is refused although 0 stands for "no count"
    // inside Fault. A step must be named in full: "prep" is refused even though step names begin
    // with it.
    const std::pair<const char*, const char*> bad[] = {
        {"", "unknown step"},
        {"prep", "unknown step"},
        {"prep-short:sometimes", "neither once nor always"},
        {"data-short@0", "not a count"},
        {"data-short@", "not a count"},
        {"data-short@x", "not a count"},
        {"data-short@99999999", "not a count"},
        {"data-short@2@3", "not a count"},
        {"prep-short#3", "only verify-wrong-digest takes a digest byte"},
        {"verify-wrong-digest#16", "not a digest byte"},
        {"verify-wrong-digest#", "not a digest byte"},
        {"verify-wrong-digest#-1", "not a digest byte"},
        {"verify-wrong-digest#1#2", "not a digest byte"},
    };
    for (const auto& [text, why] : bad) {
        Fault fault;
        std::string error;
        EXPECT_FALSE(ParseFault(text, &fault, &error)) << text;
        EXPECT_NE(error.find(why), std::string::npos) << text << ": " << error;
    }
}

// One fault text and the answers expected from successive Fires calls on a plan that holds only
// that fault.
struct PlanCase {
    const char* fault;
    // The data write number (data steps) passed on each call; 0 for other steps.
    std::vector<uint32_t> calls;
    // One answer for each entry of calls; the loop indexes both by the same i, so the lengths must
    // match.
    std::vector<bool> fires;
};

TEST(FaultPlanTest, FiresOnTheChosenOccurrence) {
    // For other steps the count picks the occurrence: "prep-status@2" fires on the second call.
    // For data steps it picks the write number: over writes 1, 2, 3, 1, 2, 3,
    // "data-short@3:always" fires on both 3s, and without "always" only on the first.
    const PlanCase cases[] = {
        {"prep-status", {0, 0, 0}, {true, false, false}},
        {"prep-status:always", {0, 0, 0}, {true, true, true}},
        {"prep-status@2", {0, 0, 0}, {false, true, false}},
        {"prep-status@2:always", {0, 0, 0}, {false, true, true}},
        {"data-short@3", {1, 2, 3, 1, 2, 3}, {false, false, true, false, false, false}},
        {"data-short@3:always", {1, 2, 3, 1, 2, 3}, {false, false, true, false, false, true}},
        {"data-short", {1, 2, 1}, {true, false, false}},
        {"data-refused:always", {1, 2}, {true, true}},
    };
    for (const PlanCase& c : cases) {
        Fault fault;
        std::string error;
        ASSERT_TRUE(ParseFault(c.fault, &fault, &error)) << error;
        FaultPlan plan;
        plan.Add(fault);
        for (size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(plan.Fires(fault.step, c.calls[i]), c.fires[i]) << c.fault << " call " << i;
        }
        // This holds only while no row above uses the flash-status step.
        EXPECT_FALSE(plan.Fires(FaultStep::kFlashStatus)) << "another step never fires";
        plan.Clear();
        // The "always" rows are the ones that prove Clear works, since a fault that fires once may
        // already be spent by now.
        EXPECT_FALSE(plan.Fires(fault.step, c.calls.back()));
    }
}

// One raw write with the kind and problem expected of it. The name becomes part of the test's
// name, so it must be unique and made of characters GoogleTest accepts.
struct RequestCase {
    const char* name;
    std::vector<uint8_t> bytes;
    RequestKind kind;
    const char* problem;  // empty: well formed
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RequestCase; without it, failures would print the raw bytes of the struct.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

class RequestParseTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestParseTest, ClassifiesAndChecksEveryField) {
    const RequestCase& c = GetParam();
    // The kind is expected even from a malformed write, so a restart with a wrong length word
    // still counts as a restart.
    HostRequest request = ParseHostRequest(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(request.kind, c.kind);
    // An empty problem needs its own branch, because searching for an empty string succeeds in any
    // text.
    if (std::string(c.problem).empty()) {
        EXPECT_EQ(request.problem, "");
    } else {
        EXPECT_NE(request.problem.find(c.problem), std::string::npos) << request.problem;
    }
}

// Builds the first data write with each field set separately, so a case can make them disagree.
// lengthWord and n are the claims in the header; bytes is how much image data really follows it.
std::vector<uint8_t> DataHeader(uint32_t lengthWord, uint16_t reserved, uint32_t n, size_t bytes) {
    std::vector<uint8_t> v(12 + bytes, 0);
    v[0] = static_cast<uint8_t>(lengthWord);
    v[1] = static_cast<uint8_t>(lengthWord >> 8);
    v[2] = static_cast<uint8_t>(lengthWord >> 16);
    v[3] = static_cast<uint8_t>(lengthWord >> 24);
    v[4] = 5;
    v[5] = 1;
    v[6] = static_cast<uint8_t>(reserved);
    v[8] = static_cast<uint8_t>(n);
    v[9] = static_cast<uint8_t>(n >> 8);
    v[10] = static_cast<uint8_t>(n >> 16);
    v[11] = static_cast<uint8_t>(n >> 24);
    return v;
}

using K = RequestKind;
// Limits are tested from both sides: 59988 image bytes make a write of exactly 60000 and pass,
// while 59989 make 60001 and fail. Each bad row aims at one field and keeps the others consistent:
// DataMoreThanImage has the right length word, 10 + 12 = 22, but carries 11 bytes. Image lengths
// are little-endian, so the 1 in the third byte of Prep means 65536.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestParseTest,
    ::testing::Values(
        RequestCase{"VersionQuery", {8, 0, 0, 0, 2, 0, 3, 0}, K::kVersionQuery, ""},
        RequestCase{"VersionQueryWrongArgument",
                    {8, 0, 0, 0, 2, 0, 4, 0},
                    K::kVersionQuery,
                    "argument 4, expected 3"},
        RequestCase{"VersionQueryLong",
                    {8, 0, 0, 0, 2, 0, 3, 0, 0},
                    K::kVersionQuery,
                    "write of 9, expected 8"},
        RequestCase{"Restart", {6, 0, 0, 0, 8, 0}, K::kRestart, ""},
        RequestCase{"RestartLengthWord", {7, 0, 0, 0, 8, 0}, K::kRestart, "length word 7"},
        RequestCase{"RestartSubCommand", {6, 0, 0, 0, 8, 1}, K::kRestart, "sub-command 1"},
        RequestCase{"Prep", {12, 0, 0, 0, 5, 0, 0, 0, 0, 0, 1, 0}, K::kPrep, ""},
        RequestCase{"PrepLengthWord",
                    {13, 0, 0, 0, 5, 0, 0, 0, 0, 0, 1, 0},
                    K::kPrep,
                    "length word 13, expected 12"},
        RequestCase{
            "PrepReserved", {12, 0, 0, 0, 5, 0, 1, 0, 0, 0, 1, 0}, K::kPrep, "reserved field 1"},
        RequestCase{
            "PrepEmptyImage", {12, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, K::kPrep, "image length 0"},
        RequestCase{"PrepHugeImage",
                    {12, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 5},
                    K::kPrep,
                    "is over the receiver's"},
        RequestCase{"PrepShortWrite",
                    {12, 0, 0, 0, 5, 0, 0, 0, 0, 0, 1},
                    K::kPrep,
                    "write of 11, expected 12"},
        RequestCase{"DataHeader", DataHeader(112, 0, 100, 100), K::kDataHeader, ""},
        RequestCase{"DataHeaderPartOfImage", DataHeader(70012, 0, 70000, 59988), K::kDataHeader,
                    ""},
        RequestCase{"DataLengthWord", DataHeader(100, 0, 100, 100), K::kDataHeader,
                    "length word 100, expected 112"},
        RequestCase{"DataReserved", DataHeader(112, 2, 100, 100), K::kDataHeader,
                    "reserved field 2"},
        RequestCase{"DataMoreThanImage", DataHeader(22, 0, 10, 11), K::kDataHeader,
                    "more than the image's 10"},
        RequestCase{"DataWriteTooLong", DataHeader(70012, 0, 70000, 59989), K::kDataHeader,
                    "is over 60000"},
        RequestCase{"DataHeaderCut",
                    {20, 0, 0, 0, 5, 1, 0, 0, 8},
                    K::kDataHeader,
                    "shorter than its 12-byte header"},
        RequestCase{"Flash", {8, 0, 0, 0, 5, 2, 2, 0}, K::kFlash, ""},
        RequestCase{"FlashLengthWord", {9, 0, 0, 0, 5, 2, 2, 0}, K::kFlash, "length word 9"},
        RequestCase{"FlashCut", {8, 0, 0, 0, 5, 2, 2}, K::kFlash, "write of 7, expected 8"},
        RequestCase{
            "UnknownSubCommand", {8, 0, 0, 0, 5, 3, 0, 0}, K::kUnknown, "unknown sub-command 3"},
        RequestCase{"UnknownCommand", {8, 0, 0, 0, 9, 0, 0, 0}, K::kUnknown, "unknown command 9"},
        RequestCase{"TooShort", {8, 0, 0, 0, 2}, K::kUnknown, "too short for a request"},
        RequestCase{"Empty", {}, K::kUnknown, "too short for a request"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::emu
