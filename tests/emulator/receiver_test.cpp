// Tests of the receiver's request handling on its own: the download exchange's framing,
// checks, replies and what it hands on to be programmed.
#include "emulator/receiver.h"

#include <gtest/gtest.h>

#include "tests/emulator/host.h"

namespace qx::emu {
namespace {

using qx::test::DataWrites;
using qx::test::FlashCommand;
using qx::test::MakeImage;
using qx::test::PrepRequest;

// Each vector becomes exactly one Write call, so its size is the transfer size the receiver sees.
// The tests depend on that, because a write's meaning comes from its place and length in the
// exchange as well as from its bytes.
WriteEffect Feed(Receiver& receiver, const std::vector<uint8_t>& bytes) {
    return receiver.Write(bytes.data(), bytes.size());
}

struct SizeCase {
    uint32_t length;
    // The sizes add up to length + 12, since the first write also carries the 12-byte data header.
    // For 65536 that is 60000 + 5548 = 65548.
    std::vector<size_t> writes;  // the write sizes the host makes
};

TEST(ReceiverTest, TakesImagesSplitAsTheHostSplitsThem) {
    // The cases sit on the edges of the split. 59988 image bytes just fill the first write and
    // 59989 spill a single byte into a second. 180000 leaves a last write of 12 bytes, as long as
    // a prep request, which must still count as image data.
    const SizeCase cases[] = {{65536, {60000, 5548}},
                              {59988, {60000}},
                              {59989, {60000, 1}},
                              {1, {13}},
                              {180000, {60000, 60000, 60000, 12}}};
    for (const SizeCase& c : cases) {
        Receiver receiver;
        std::vector<uint8_t> image = MakeImage(c.length, 2);
        WriteEffect prep = Feed(receiver, PrepRequest(c.length));
        EXPECT_EQ(prep.reply, StatusReply(0, kReplyOk));
        std::vector<std::vector<uint8_t>> writes = DataWrites(image);
        // Stops here on a different count, because the loop below indexes c.writes by the position
        // in writes.
        ASSERT_EQ(writes.size(), c.writes.size()) << c.length;
        WriteEffect last;
        for (size_t i = 0; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].size(), c.writes[i]);
            last = Feed(receiver, writes[i]);
            EXPECT_EQ(last.problem, "") << c.length << " write " << i;
            // Data writes are numbered from 1, and only the one that completes the image reports
            // verified.
            EXPECT_EQ(last.dataWrite, i + 1);
            EXPECT_EQ(last.verified, i + 1 == writes.size());
        }
        ASSERT_EQ(last.reply.size(), 22u);
        EXPECT_EQ(last.reply, VerifyReply(Md5Of(image.data(), image.size())));
        WriteEffect flash = Feed(receiver, FlashCommand(2));
        // Must be an ASSERT: the lines after it dereference program.
        ASSERT_TRUE(flash.program);
        EXPECT_EQ(flash.program->length, c.length);
        EXPECT_EQ(flash.program->type, 2u);
        EXPECT_TRUE(flash.reply.empty()) << "the flash reply waits for programming";
        // The flash reply is produced here and not by the command's own write. Finishing also
        // returns the receiver to idle, ready for another prep request.
        EXPECT_EQ(receiver.FinishProgramming(kReplyOk), StatusReply(2, kReplyOk));
        EXPECT_EQ(receiver.CurrentPhase(), Receiver::Phase::kIdle);
    }
}

TEST(ReceiverTest, LearnsTheVersionFromAFirmwareHeader) {
    Receiver receiver;
    std::vector<uint8_t> image = MakeImage(5000, 3, Version{1, 20, 4});
    Feed(receiver, PrepRequest(5000));
    // With its header the image takes 5012 bytes, so this single write is the whole of it and the
    // flash command may follow at once.
    Feed(receiver, DataWrites(image)[0]);
    WriteEffect flash = Feed(receiver, FlashCommand(3));
    ASSERT_TRUE(flash.program);
    EXPECT_EQ(flash.program->headerVersion, (Version{1, 20, 4}));
    EXPECT_EQ(flash.program->headerType, 3u);
}

// Brings a receiver to the middle of a 70,000-byte image: prep and first write taken.
void StartImage(Receiver& receiver, const std::vector<uint8_t>& image) {
    // The image has to be longer than 59988 bytes. A shorter one would be complete after this
    // first write, leaving the receiver past the state the callers want.
    Feed(receiver, PrepRequest(static_cast<uint32_t>(image.size())));
    ASSERT_EQ(Feed(receiver, DataWrites(image)[0]).problem, "");
}

TEST(ReceiverTest, RefusesDataRunningPastTheImageAndDropsIt) {
    Receiver receiver;
    std::vector<uint8_t> image = MakeImage(70000, 2);
    StartImage(receiver, image);
    // The first write brought 59988 of the 70000 bytes, so 10012 are still due and 10013 is one
    // too many. The count in the message is of image bytes, without the header.
    WriteEffect over = Feed(receiver, std::vector<uint8_t>(10013));
    EXPECT_NE(over.problem.find("runs past the image's end: 59988 of 70000"), std::string::npos)
        << over.problem;
    EXPECT_TRUE(over.reply.empty());
    EXPECT_EQ(receiver.CurrentPhase(), Receiver::Phase::kIdle);
}

TEST(ReceiverTest, RefusesAFurtherWriteOverTheChunkSize) {
    Receiver receiver;
    // 70012 bytes are still due after the first write, so 60001 would fit in the image. That
    // leaves the write size as the only ground for refusal.
    std::vector<uint8_t> image = MakeImage(130000, 2);
    StartImage(receiver, image);
    WriteEffect over = Feed(receiver, std::vector<uint8_t>(60001));
    EXPECT_NE(over.problem.find("60001 bytes is over 60000"), std::string::npos) << over.problem;
    EXPECT_EQ(receiver.CurrentPhase(), Receiver::Phase::kIdle);
}

TEST(ReceiverTest, RefusesDataThatDoesNotMatchItsPrep) {
    Receiver receiver;
    Feed(receiver, PrepRequest(100));
    // The data header states 101 bytes where the prep request said 100, and the mismatch is found
    // from the first write.
    WriteEffect data = Feed(receiver, DataWrites(MakeImage(101, 2))[0]);
    EXPECT_NE(data.problem.find("image of 101 bytes, the prep request announced 100"),
              std::string::npos)
        << data.problem;
    EXPECT_TRUE(data.reply.empty());
    // This data would have matched the prep request of 100, but the refusal before it dropped that
    // request too.
    WriteEffect orphan = Feed(receiver, DataWrites(MakeImage(100, 2))[0]);
    EXPECT_NE(orphan.problem.find("without a prep request"), std::string::npos);
}

TEST(ReceiverTest, FlashCommandRepliesWithoutProgrammingWhenItCannot) {
    Receiver receiver;
    WriteEffect early = Feed(receiver, FlashCommand(2));
    EXPECT_EQ(early.reply, StatusReply(2, kReplyOutOfSequence));
    EXPECT_FALSE(early.program);
    std::vector<uint8_t> image = MakeImage(100, 2);
    Feed(receiver, PrepRequest(100));
    Feed(receiver, DataWrites(image)[0]);
    // Type 0 gives up the verified image: the reply is an immediate OK and nothing is handed on to
    // be programmed.
    WriteEffect discard = Feed(receiver, FlashCommand(0));
    EXPECT_EQ(discard.reply, StatusReply(2, kReplyOk));
    EXPECT_FALSE(discard.program);
    EXPECT_EQ(Feed(receiver, FlashCommand(2)).reply, StatusReply(2, kReplyOutOfSequence))
        << "a discarded image cannot be programmed after all";
}

TEST(ReceiverTest, PrepDuringProgrammingIsRefusedAsOutOfSequence) {
    Receiver receiver;
    std::vector<uint8_t> image = MakeImage(100, 2);
    Feed(receiver, PrepRequest(100));
    Feed(receiver, DataWrites(image)[0]);
    // FinishProgramming is never called here, so the receiver is still programming when the next
    // prep request arrives.
    ASSERT_TRUE(Feed(receiver, FlashCommand(2)).program);
    EXPECT_EQ(Feed(receiver, PrepRequest(100)).reply, StatusReply(0, kReplyOutOfSequence));
}

TEST(ReceiverTest, DataBytesThatLookLikeARequestStayData) {
    Receiver receiver;
    std::vector<uint8_t> image = MakeImage(60000 + 12, 2);
    // The second write is exactly a prep request's bytes: it must count as image data.
    std::vector<uint8_t> prepLike = PrepRequest(5);
    // Offset 59988 is where the second write begins, because the first one holds the 12-byte
    // header and 59988 image bytes.
    std::copy(prepLike.begin(), prepLike.end(), image.begin() + 59988);
    StartImage(receiver, image);
    WriteEffect more = Feed(receiver, DataWrites(image)[1]);
    // A further data write has no header of its own but is still reported under the kind of the
    // exchange it continues.
    EXPECT_EQ(more.kind, RequestKind::kDataHeader);
    EXPECT_TRUE(more.verified);
}

}  // namespace
}  // namespace qx::emu
