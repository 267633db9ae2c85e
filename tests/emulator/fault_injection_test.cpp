// Tests of injected faults and of malformed requests: each shows on the wire as the host
// would see it, and the receiver takes the next image normally afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <thread>

#include "emulator/emulator.h"
#include "emulator/receiver.h"
#include "tests/emulator/host.h"

namespace qx::emu {
namespace {

using namespace qx::test;
namespace wire = qx::os::bridge;

// Waits (generously) for something the emulator does on its own thread.
void WaitUntil(const std::function<bool()>& done) {
    // Polls for at least ten seconds in steps of a millisecond before giving up. The condition is
    // evaluated once more after the loop, so it must be free of side effects.
    for (int i = 0; i < 10000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done());
}

// Three data writes: 60,000, 60,000 and 10,012 bytes.
constexpr uint32_t kImageLength = 130000;

class FaultFixture : public ::testing::Test {
  protected:
    // Each fault is given as text and parsed by ParseFault, in the form the cases below use, such
    // as data-short@2. Tests whose fault unplugs the device pass replugMs, so that it returns for
    // ExpectRecovers.
    void Start(const std::vector<std::string>& faults = {}, uint32_t replugMs = 0) {
        EmulatorOptions options;
        options.bridgeDir = dir.Path() + "/bridge";
        options.programmingMs = 10;
        options.replugAfterMs = replugMs;
        options.log = &log;
        for (const std::string& text : faults) {
            Fault fault;
            std::string error;
            ASSERT_TRUE(ParseFault(text, &fault, &error)) << error;
            options.faults.push_back(fault);
        }
        emulator = std::make_unique<Emulator>(options);
        std::string error;
        ASSERT_TRUE(emulator->Start(&error)) << error;
        host = std::make_unique<Host>(emulator->SocketPath());
        ASSERT_TRUE(host->Open());
    }

    // After a fault the receiver still takes an image from a fresh host.
    void ExpectRecovers() {
        // Without the device there is no socket to connect to, so the check ends here with one
        // clear failure.
        if (!emulator->WaitPlugged(true, 10000)) {
            ADD_FAILURE() << "the device did not come back";
            return;
        }
        // A new host is used because the fault may have closed the old connections or left the old
        // exchange half done.
        host = std::make_unique<Host>(emulator->SocketPath());
        ASSERT_TRUE(host->Open());
        Download d = RunDownload(*host, image, 2);
        EXPECT_TRUE(d.digestMatched);
        EXPECT_EQ(d.flashReply.bytes.size(), 8u);
        EXPECT_EQ(d.flashReply.bytes.at(6), kReplyOk);
        EXPECT_EQ(emulator->ProgrammedImages().count(2), 1u);
    }

    TempDir dir;
    std::ostringstream log;
    std::unique_ptr<Emulator> emulator;
    std::unique_ptr<Host> host;
    std::vector<uint8_t> image = MakeImage(kImageLength, 2, Version{1, 40, 0});
};

struct CompletedCase {
    const char* fault;
    std::function<void(const Download&)> check;
};

void PrintTo(const CompletedCase& c, std::ostream* os) {
    *os << c.fault;
}

class CompletedFaultTest : public FaultFixture,
                           public ::testing::WithParamInterface<CompletedCase> {};

TEST_P(CompletedFaultTest, ShowsOnTheWireAndProgramsNothing) {
    Start({GetParam().fault});
    Download d = RunDownload(*host, image, 2);
    GetParam().check(d);
    EXPECT_TRUE(emulator->ProgrammedImages().empty());
    // Read before ExpectRecovers, so the count covers just the faulty download. The recovery then
    // also shows that the fault does not fire again.
    EXPECT_EQ(emulator->Counters().faultsFired, 1u);
    ExpectRecovers();
}

// The data write number N failed with the given status and count; nothing after it was sent.
std::function<void(const Download&)> DataWriteFailed(size_t n, uint32_t status, bool shortCount) {
    // The arguments are captured by value, because the returned check runs long after this
    // function has ended.
    return [=](const Download& d) {
        ASSERT_EQ(d.dataWrites.size(), n);
        const Transfer& last = d.dataWrites.back();
        EXPECT_EQ(last.status, status);
        // Of the three writes the first two offer 60000 bytes and the last 10012. A short write
        // takes half, so write 2 counts 30000 and write 3 counts 5006; a refused one counts 0.
        size_t offered = n < 3 ? 60000 : 10012;
        EXPECT_EQ(last.count, shortCount ? offered / 2 : 0);
        EXPECT_FALSE(d.flashWrite.completed);
    };
}

// The faults follow the order of the exchange: prep, data, verify, flash. Each check looks at the
// step that fails and, in several cases, at the step after it, which must not have been sent or
// answered.
INSTANTIATE_TEST_SUITE_P(
    Faults, CompletedFaultTest,
    ::testing::Values(
        CompletedCase{"prep-short",
                      [](const Download& d) {
                          EXPECT_EQ(d.prepWrite.count, 6u);
                          EXPECT_TRUE(d.dataWrites.empty());
                      }},
        CompletedCase{"prep-refused",
                      [](const Download& d) {
                          EXPECT_EQ(d.prepWrite.status, wire::kDeviceError);
                          EXPECT_EQ(d.prepWrite.count, 0u);
                      }},
        CompletedCase{"prep-status",
                      [](const Download& d) {
                          EXPECT_EQ(d.prepReply.count, 8u);
                          EXPECT_EQ(d.prepReply.bytes.at(6), kReplyRefused);
                          EXPECT_TRUE(d.dataWrites.empty());
                      }},
        CompletedCase{"data-short@1", DataWriteFailed(1, 0, true)},
        CompletedCase{"data-short@2", DataWriteFailed(2, 0, true)},
        CompletedCase{"data-short@3", DataWriteFailed(3, 0, true)},
        CompletedCase{"data-refused@1", DataWriteFailed(1, wire::kDeviceError, false)},
        CompletedCase{"data-refused@2", DataWriteFailed(2, wire::kDeviceError, false)},
        CompletedCase{"data-refused@3", DataWriteFailed(3, wire::kDeviceError, false)},
        CompletedCase{"verify-wrong-digest",
                      [](const Download& d) {
                          // The reply has its full length and only the digest in it is wrong, so
                          // length checks alone would let this fault pass.
                          EXPECT_EQ(d.verifyReply.count, 22u);
                          EXPECT_FALSE(d.digestMatched);
                          // The image is discarded on the flash command with argument 0.
                          EXPECT_EQ(d.flashReply.bytes.at(6), kReplyOk);
                      }},
        CompletedCase{"flash-short",
                      [](const Download& d) {
                          EXPECT_EQ(d.flashWrite.count, 4u);
                          EXPECT_FALSE(d.flashReply.completed);
                      }},
        CompletedCase{"flash-refused",
                      [](const Download& d) {
                          EXPECT_EQ(d.flashWrite.status, wire::kDeviceError);
                          EXPECT_EQ(d.flashWrite.count, 0u);
                      }},
        CompletedCase{"flash-status",
                      [](const Download& d) {
                          // The digest is right here, so the failure comes from the programming
                          // itself and is told by the status in byte 6.
                          EXPECT_TRUE(d.digestMatched);
                          EXPECT_EQ(d.flashReply.bytes.at(6), kReplyProgramFailed);
                      }}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in test names, so data-short@1
        // becomes datashort1. Keeping the number keeps the three data cases apart.
        std::string name = info.param.fault;
        std::erase_if(name, [](char c) { return c == '-' || c == '@'; });
        return name;
    });

// Writes through the exchange until the step a pending case waits on.
void PrepAndData(Host& host, const std::vector<uint8_t>& image) {
    // The prep reply is read here because replies queue in order: left unread, it would answer the
    // caller's next read in place of the digest.
    host.Write(PrepRequest(static_cast<uint32_t>(image.size())));
    host.Read(8);
    for (const std::vector<uint8_t>& write : DataWrites(image)) {
        host.Write(write);
    }
}

struct PendingCase {
    const char* fault;
    // Runs the exchange up to the transfer that stays pending; returns its id and pipe.
    std::function<uint32_t(Host&, const std::vector<uint8_t>&, bool* onRequests)> run;
};

void PrintTo(const PendingCase& c, std::ostream* os) {
    *os << c.fault;
}

class PendingFaultTest : public FaultFixture, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingFaultTest, HoldsTheTransferUntilThePipeIsReset) {
    Start({GetParam().fault});
    // Stays false for the cases that hold a read on the reply pipe; data-pending@2 sets it, since
    // there a write on the request pipe is held.
    bool onRequests = false;
    uint32_t id = GetParam().run(*host, image, &onRequests);
    std::vector<Received> completions =
        host->ResetPipe(onRequests ? host->Requests() : host->Replies());
    // Exactly two completions are expected: the held transfer, aborted, and then the reset. A
    // reset that left the transfer open would give just one.
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[0].header.id, id);
    EXPECT_EQ(completions[0].header.a, wire::kAborted);
    EXPECT_EQ(completions[0].header.b, 0u);
    EXPECT_EQ(completions[1].header.a, 0u);
    EXPECT_TRUE(emulator->ProgrammedImages().empty());
    ExpectRecovers();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PendingFaultTest,
    ::testing::Values(PendingCase{"prep-no-reply",
                                  [](Host& host, const std::vector<uint8_t>& image, bool*) {
                                      host.Write(PrepRequest(static_cast<uint32_t>(image.size())));
                                      return host.StartRead(8);
                                  }},
                      PendingCase{"verify-no-reply",
                                  [](Host& host, const std::vector<uint8_t>& image, bool*) {
                                      PrepAndData(host, image);
                                      return host.StartRead(22);
                                  }},
                      PendingCase{"flash-no-reply",
                                  [](Host& host, const std::vector<uint8_t>& image, bool*) {
                                      PrepAndData(host, image);
                                      host.Read(22);
                                      host.Write(FlashCommand(2));
                                      return host.StartRead(8);
                                  }},
                      PendingCase{"version-timeout",
                                  [](Host& host, const std::vector<uint8_t>&, bool*) {
                                      host.Write(VersionQuery());
                                      return host.StartRead(72);
                                  }},
                      PendingCase{
                          "data-pending@2",
                          [](Host& host, const std::vector<uint8_t>& image, bool* onRequests) {
                              *onRequests = true;
                              // The fault is set for the second data write, so the first must go
                              // through normally before the second is sent and held.
                              host.Write(PrepRequest(static_cast<uint32_t>(image.size())));
                              host.Read(8);
                              host.Write(DataWrites(image)[0]);
                              uint32_t id = host.NextId();
                              // Send returns without waiting. Host::Write waits for the
                              // completion, which does not come before the reset.
                              host.Requests().Send(wire::kWrite, id, 0, 0, DataWrites(image)[1]);
                              return id;
                          }}),
    [](const auto& info) {
        std::string name = info.param.fault;
        std::erase_if(name, [](char c) { return c == '-' || c == '@'; });
        return name;
    });

// Each byte of the digest can be the wrong one, so a host that compares only part of the
// digest is found out.
TEST_F(FaultFixture, WrongDigestInvertsTheChosenByteAndNoOther) {
    // The digest covers the image alone, without the 12-byte header that the data stream carries
    // in front of it.
    const Md5Bytes right = Md5Of(image.data(), image.size());
    for (uint32_t byte = 0; byte < kDigestBytes; ++byte) {
        SCOPED_TRACE(byte);
        // The number after # picks the byte to invert. Start replaces both emulator and host, so
        // each pass begins with a fresh fault and no programmed image.
        Start({"verify-wrong-digest#" + std::to_string(byte)});
        Download d = RunDownload(*host, image, 2);
        ASSERT_EQ(d.verifyReply.bytes.size(), 22u);
        for (uint32_t i = 0; i < kDigestBytes; ++i) {
            // XOR with 0xFF flips all eight bits, so the byte is sure to differ: 0x3A would arrive
            // as 0xC5. The digest begins at offset 6 of the 22-byte reply.
            const uint8_t want = i == byte ? right[i] ^ 0xFF : right[i];
            EXPECT_EQ(d.verifyReply.bytes[6 + i], want) << "digest byte " << i;
        }
        EXPECT_FALSE(d.digestMatched);
        EXPECT_TRUE(emulator->ProgrammedImages().empty());
    }
}

TEST_F(FaultFixture, DataPendingIsReleasedByADeviceResetToo) {
    Start({"data-pending"});
    host->Write(PrepRequest(kImageLength));
    host->Read(8);
    uint32_t id = host->NextId();
    host->Requests().Send(wire::kWrite, id, 0, 0, DataWrites(image)[0]);
    // The reset must come after the write has been taken and held.
    WaitUntil([&] { return emulator->Counters().faultsFired == 1; });
    EXPECT_EQ(host->Control(wire::kControlResetDevice, 0).status, 0u);
    Transfer held = host->Wait(host->Requests());
    EXPECT_EQ(held.status, wire::kAborted);
    ExpectRecovers();
}

TEST_F(FaultFixture, VersionShortGivesTwentyBytes) {
    Start({"version-short"});
    host->Write(VersionQuery());
    Transfer reply = host->Read(72);
    // Twenty bytes end right after the receiver's version, which fills bytes 8 to 19. Its minor
    // version at 12 is still readable, while the remote's fields from 40 on are missing.
    ASSERT_EQ(reply.count, 20u);
    EXPECT_EQ(wire::ReadLe32(reply.bytes.data() + 12), 21u);
    host->Write(VersionQuery());
    EXPECT_EQ(host->Read(72).count, 72u) << "a fault given once fires once";
}

TEST_F(FaultFixture, ProbeFailsWithADeviceError) {
    Start({"probe-fail"});
    EXPECT_EQ(host->Control(wire::kControlQueryInfo, 256).status, wire::kDeviceError);
    EXPECT_EQ(host->Control(wire::kControlQueryInfo, 256).status, 0u);
}

TEST_F(FaultFixture, PipeOpensFail) {
    // Start opens a host, whose own pipe opens would use up these faults, so they are added
    // afterwards.
    Start();
    for (const char* text : {"open-pipe00", "open-pipe01"}) {
        Fault fault;
        std::string error;
        ASSERT_TRUE(ParseFault(text, &fault, &error));
        emulator->AddFault(fault);
    }
    for (const char* pipe : {"PIPE00", "PIPE01"}) {
        RawClient failed;
        EXPECT_EQ(failed.Open(emulator->SocketPath(), pipe), wire::kDeviceError) << pipe;
        RawClient next;
        EXPECT_EQ(next.Open(emulator->SocketPath(), pipe), 0) << pipe;
    }
}

TEST_F(FaultFixture, UnplugDuringDataEndsEveryConnection) {
    Start({"unplug-data@2"}, 20);
    host->Write(PrepRequest(kImageLength));
    host->Read(8);
    EXPECT_EQ(host->Write(DataWrites(image)[0]).count, 60000u);
    // The first write completes and the second gets no completion at all, since the connection
    // ends under it. A host must handle that apart from an error status.
    Transfer second = host->Write(DataWrites(image)[1]);
    EXPECT_FALSE(second.completed);
    EXPECT_TRUE(host->Control().WaitClosed());
    EXPECT_TRUE(host->Replies().WaitClosed());
    EXPECT_EQ(emulator->Counters().unplugs, 1u);
    ExpectRecovers();
}

TEST_F(FaultFixture, UnplugDuringProgrammingProgramsNothing) {
    Start({"unplug-programming"}, 20);
    PrepAndData(*host, image);
    host->Read(22);
    // The flash command is accepted in full before the device goes away, so a complete write does
    // not prove that the image was programmed.
    EXPECT_EQ(host->Write(FlashCommand(2)).count, 8u);
    host->StartRead(8);
    EXPECT_TRUE(host->Replies().WaitClosed());
    EXPECT_TRUE(emulator->ProgrammedImages().empty());
    ExpectRecovers();
}

TEST_F(FaultFixture, FaultsAddedAndClearedAtRunTime) {
    Start();
    Fault always;
    std::string error;
    // The suffix :always keeps the fault firing, which the two downloads below show. It has to be
    // cleared before ExpectRecovers, whose prep request would be refused as well.
    ASSERT_TRUE(ParseFault("prep-status:always", &always, &error));
    emulator->AddFault(always);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(RunDownload(*host, image, 2).prepReply.bytes.at(6), kReplyRefused);
    }
    emulator->ClearFaults();
    ExpectRecovers();
}

// Cases with a replyStatus of 0 or more expect an 8-byte reply with that value in byte 6.
struct MalformedCase {
    const char* name;
    std::vector<uint8_t> before;  // a prep request, or nothing
    std::vector<uint8_t> bytes;
    int replyStatus;  // -1: the receiver answers nothing
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class MalformedRequestTest : public FaultFixture,
                             public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedRequestTest, IsRefusedAndSaidOnTheOutput) {
    Start();
    const MalformedCase& c = GetParam();
    if (!c.before.empty()) {
        // Puts the receiver in the state where it waits for data, and takes the prep reply off the
        // queue so that a later read cannot mistake it for an answer.
        host->Write(c.before);
        EXPECT_EQ(host->Read(8).bytes.at(6), kReplyOk);
    }
    Transfer write = host->Write(c.bytes);
    EXPECT_EQ(write.status, 0u);
    // The transfer itself succeeds with its full count; the refusal shows in a reply or the log,
    // not in the write's status.
    EXPECT_EQ(write.count, c.bytes.size());
    if (c.replyStatus >= 0) {
        Transfer reply = host->Read(8);
        ASSERT_EQ(reply.count, 8u);
        EXPECT_EQ(reply.bytes[6], c.replyStatus);
    } else {
        // Silence is proved without a timeout: a read is left open and the pipe is reset. Had the
        // receiver answered, the first completion would carry that reply; instead it is the read,
        // aborted.
        uint32_t id = host->StartRead(22);
        std::vector<Received> completions = host->ResetPipe(host->Replies());
        ASSERT_FALSE(completions.empty());
        EXPECT_EQ(completions[0].header.id, id);
        EXPECT_EQ(completions[0].header.a, wire::kAborted) << "the receiver answered";
    }
    EXPECT_EQ(emulator->Counters().refusedRequests, 1u);
    ExpectRecovers();
    // The comma operator stops the emulator before the log is read, so its threads no longer write
    // to the stream.
    std::string said = (emulator->Stop(), log.str());
    EXPECT_NE(said.find("refused "), std::string::npos) << said;
}

// Returns the whole first write, header and image data together: 112 bytes for a length of 100.
std::vector<uint8_t> DataHeaderFor(uint32_t length) {
    return DataWrites(MakeImage(length, 2))[0];
}

std::vector<uint8_t> WithByte(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// Malformed prep and flash requests are answered with a status, while bad data, unknown commands,
// and wrong version or restart requests are met with silence. PrepLengthWord turns the 12 in byte
// 0 into 13, FlashLengthWord the 8 into 9, and DataOtherLength announces 100 bytes but sends a
// header for 101.
INSTANTIATE_TEST_SUITE_P(
    Requests, MalformedRequestTest,
    ::testing::Values(
        MalformedCase{"PrepLengthWord", {}, WithByte(PrepRequest(100), 0, 13), kReplyMalformed},
        MalformedCase{"PrepReserved", {}, WithByte(PrepRequest(100), 7, 1), kReplyMalformed},
        MalformedCase{"PrepEmptyImage", {}, PrepRequest(0), kReplyMalformed},
        MalformedCase{"FlashLengthWord", {}, WithByte(FlashCommand(2), 0, 9), kReplyMalformed},
        MalformedCase{"FlashWithoutImage", {}, FlashCommand(2), kReplyOutOfSequence},
        MalformedCase{"DataWithoutPrep", {}, DataHeaderFor(100), -1},
        MalformedCase{"DataOtherLength", PrepRequest(100), DataHeaderFor(101), -1},
        MalformedCase{"DataLengthWord", PrepRequest(100), WithByte(DataHeaderFor(100), 0, 99), -1},
        MalformedCase{"DataReserved", PrepRequest(100), WithByte(DataHeaderFor(100), 6, 1), -1},
        MalformedCase{"UnknownCommand", {}, {8, 0, 0, 0, 9, 0, 0, 0}, -1},
        MalformedCase{"VersionQueryArgument", {}, {8, 0, 0, 0, 2, 0, 4, 0}, -1},
        MalformedCase{"RestartLengthWord", {}, {5, 0, 0, 0, 8, 0}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultFixture, DataRunningPastTheImageIsRefused) {
    Start();
    std::vector<uint8_t> long_image = MakeImage(70000, 2);
    host->Write(PrepRequest(70000));
    host->Read(8);
    host->Write(DataWrites(long_image)[0]);
    // The stream is 70000 + 12 = 70012 bytes and 60000 have been sent, so 10012 remain and this
    // write is one byte too long. It still completes with its full count.
    EXPECT_EQ(host->Write(std::vector<uint8_t>(10013, 1)).count, 10013u);
    uint32_t id = host->StartRead(22);
    std::vector<Received> completions = host->ResetPipe(host->Replies());
    // The aborted read shows that no digest reply was made for the overlong image.
    ASSERT_FALSE(completions.empty());
    EXPECT_EQ(completions[0].header.id, id);
    EXPECT_EQ(completions[0].header.a, wire::kAborted);
    EXPECT_EQ(emulator->Counters().refusedRequests, 1u);
    ExpectRecovers();
}

}  // namespace
}  // namespace qx::emu
