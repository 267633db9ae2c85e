// DownloadAndFlash against a scripted receiver whose replies come back short: each "No
// response" failure reached at once, without its real time-out.
#include <gtest/gtest.h>

#include <cstring>

#include "bytes/hex_text.h"
#include "flash/download_and_flash.h"
#include "tests/flash/exchange_fixture.h"
#include "tests/platform/os/scripted_bridge.h"

namespace qx::test::flash {
namespace {

using qx::test::DeviceScript;
using qx::test::Request;
using qx::test::ScriptedBridge;
namespace wire = qx::os::bridge;

constexpr uint32_t kImageLength = 65536;

// The replies the receiver gives, in order; one byte short where a row says so.
struct ShortReplyRow {
    const char* name;
    bool prepShort;
    bool verifyShort;
    bool flashShort;
    std::vector<Report> reports;
    std::vector<size_t> writes;  // the lengths of the requests written, in order
    uint16_t flashArgument;      // of the last write, when it is the flash command
};

void PrintTo(const ShortReplyRow& row, std::ostream* out) {
    *out << row.name;
}

const ShortReplyRow kRows[] = {
    {"PrepReply", true, false, false, {Starting(), Failed(0, "No response from Prep")}, {12}, 0},
    {"VerifyReply",
     false,
     true,
     false,
     {Starting(), Sending(64), Failed(64, "No response from MD5 check command")},
     {12, 60000, 5548, 8},
     0},
    {"FlashReply",
     false,
     false,
     true,
     {Starting(), Sending(64), Flashing(64), Failed(64, "No response from flash command")},
     {12, 60000, 5548, 8},
     4},
};

// An 8-byte reply with status 0, or the verify reply carrying the digest of image.
std::vector<uint8_t> Reply(size_t size, bool cut, const std::vector<uint8_t>& image = {}) {
    std::vector<uint8_t> reply(size, 0);
    if (!image.empty()) {
        std::memcpy(reply.data() + VERIFY_DIGEST_OFFSET,
                    Md5Digest(image.data(), static_cast<uint32_t>(image.size())), MD5_DIGEST_SIZE);
    }
    reply.resize(cut ? size - 1 : size);
    return reply;
}

class ShortReplyTest : public ::testing::TestWithParam<ShortReplyRow> {
  protected:
    void SetUp() override { gReports.clear(); }
    ScriptedBridge bridge;
};

TEST_P(ShortReplyTest, FailsItsStepAtOnce) {
    const ShortReplyRow& row = GetParam();
    std::vector<uint8_t> image = MakeImage(kImageLength);
    bridge.Script([&](DeviceScript& s) {
        // Each a reply to one request, as the receiver makes them.
        auto& replies = s.answers;
        replies.push_back(Reply(COMMAND_REPLY_SIZE, row.prepShort));
        replies.push_back(Reply(VERIFY_REPLY_SIZE, row.verifyShort, image));
        replies.push_back(Reply(COMMAND_REPLY_SIZE, row.flashShort));
    });
    UsbDevice device;
    ASSERT_EQ(device.Open(), 1);
    EXPECT_EQ(device.DownloadAndFlash(image.data(), kImageLength, 4, 0, kImageLength, RecordReport),
              0);
    device.Close();
    EXPECT_EQ(gReports, row.reports);

    std::vector<Request> writes;
    for (const Request& request : bridge.Log()) {
        if (request.header.kind == wire::kWrite) {
            writes.push_back(request);
        }
    }
    ASSERT_EQ(writes.size(), row.writes.size());
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].body.size(), row.writes[i]) << "write " << i;
    }
    if (row.writes.size() == 4) {
        EXPECT_EQ(qx::HexText(writes.back().body.data(), 8), FlashCommandHex(row.flashArgument));
    }
    // The open's drain ends with one pipe reset; a step that waited for a time-out adds one.
    EXPECT_EQ(bridge.Count(wire::kControl, IOCTL_RESET_PIPE), 1u) << "a step waited for a time-out";
}

INSTANTIATE_TEST_SUITE_P(Steps, ShortReplyTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::test::flash
