// quenstral-flash's texts for a receiver that would not open or did not answer: one cause each,
// with what to do, instead of one guess for every failed open.
#include "tools/quenstral-flash/receiver_failure.h"

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/os/bridge_dir.h"

namespace qx::flashtool {
namespace {

using qx::os::DeviceFailure;
using Step = UsbOpenFailure::Step;

struct OpenFailureCase {
    const char* name;
    // The step that failed and its details, built by Control() or Probe() below.
    UsbOpenFailure failure;
    // A fragment of the expected text. Some stop in the middle of a sentence, which leaves the
    // wording after them free to change.
    const char* says;
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) {
    *os << c.name;
}

// NoReceiverText() is given only a device name and a failure, so the bridge directory it works
// with is set for the process around each test. Every test gets a fresh, empty one.
class NoReceiverTextTest : public ::testing::TestWithParam<OpenFailureCase> {
  protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's in place, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/qx-texts-XXXXXX";
        dir_ = mkdtemp(pattern);
        qx::os::bridge::SetBridgeDirectory(dir_);
    }
    void TearDown() override {
        qx::os::bridge::SetBridgeDirectory("");
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

// The failure is handed in ready-made, so no emulator or tool process is needed to reach causes
// that are hard to provoke.
TEST_P(NoReceiverTextTest, SaysTheCauseSeenAndWhatToDo) {
    std::string text = NoReceiverText("QXUSB-0", GetParam().failure);
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(text.rfind("no receiver: ", 0), 0u) << text;
    EXPECT_NE(text.find(GetParam().says), std::string::npos) << text;
    // No cause may fall back on the general sentence that fits every failed open.
    EXPECT_EQ(text.find("is there but would not open"), std::string::npos) << text;
}

// A refusal carries a status and a system error carries an errno value; whichever does not apply
// stays 0. The nested braces fill the fields by position, so their order matters.
UsbOpenFailure Control(DeviceFailure failure, uint32_t status = 0, int error = 0) {
    return {Step::kControlDevice, {failure, status, error}};
}

UsbOpenFailure Probe(DeviceFailure failure, uint32_t status = 0) {
    return {Step::kProbe, {failure, status, 0}};
}

// The same failure reads differently by step and status. kRefused while opening means held by
// another program for status 32 but access denied for status 5, and in the probe status 31 is a
// device error. kNoAnswer names a limit of 2 s for the open and 10 s for the probe.
INSTANTIATE_TEST_SUITE_P(
    Causes, NoReceiverTextTest,
    ::testing::Values(
        OpenFailureCase{"SharingViolation", Control(DeviceFailure::kRefused, 32),
                        "is held by another program (is quenstral-upgrade or another "
                        "quenstral-flash using the receiver?"},
        OpenFailureCase{"ForeignServer", Control(DeviceFailure::kForeignServer),
                        "is served by a process of another user, which is not trusted"},
        OpenFailureCase{"OpenUnanswered", Control(DeviceFailure::kNoAnswer),
                        "did not answer the open within 2 s (is it stopped or hung?"},
        OpenFailureCase{"MalformedAnswer", Control(DeviceFailure::kMalformedAnswer),
                        "answered the open with a message that breaks the bridge protocol"},
        OpenFailureCase{"ConnectDenied", Control(DeviceFailure::kConnectDenied),
                        "may not be connected to: permission denied"},
        OpenFailureCase{"StaleSocket", Control(DeviceFailure::kStaleSocket),
                        "is left over from a server that is no longer running"},
        OpenFailureCase{"NothingServes", Control(DeviceFailure::kNothingServes), "nothing serves "},
        OpenFailureCase{"ClosedWithoutAnswer", Control(DeviceFailure::kClosed),
                        "closed the connection without answering"},
        OpenFailureCase{"OtherStatus", Control(DeviceFailure::kRefused, 5),
                        "refused the open (status 5: access denied)"},
        OpenFailureCase{"SystemError", Control(DeviceFailure::kSystemError, 0, EMFILE),
                        "cannot reach "},
        OpenFailureCase{"ProbeUnanswered", Probe(DeviceFailure::kNoAnswer),
                        "did not answer the driver's device-information request within 10 s"},
        OpenFailureCase{"ProbeFailed", Probe(DeviceFailure::kRefused, 31),
                        "failed the driver's device-information request (status 31: device "
                        "error; unplug the receiver and plug it in again"},
        OpenFailureCase{"ProbeAnswerMalformed", Probe(DeviceFailure::kMalformedAnswer),
                        "answered the device-information request with a message that breaks"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each named result has to give its number and its own explanation. The last case, 0, is none of
// the named errors, and for it only the bare number is required.
TEST(UnansweredQueryTextTest, SaysWhatTheResultMeansAndWhatToTry) {
    const struct {
        int32_t result;
        const char* says;
    } cases[] = {
        {USB_TIMED_OUT,
         "did not answer the version query within 5 s (result -3: the read timed "
         "out and the reply pipe was reset); unplug the receiver and plug it in "
         "again"},
        {USB_REFUSED, "refused the version query at once (result -2"},
        {USB_NOT_OPEN, "reply pipe did not open (result -4)"},
        {USB_NO_EVENT, "(result -1: out of memory)"},
        {0, "(result 0)"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run shows every text that differs, each
    // printed in full.
    for (const auto& c : cases) {
        EXPECT_NE(UnansweredQueryText(c.result).find(c.says), std::string::npos)
            << UnansweredQueryText(c.result);
    }
}

}  // namespace
}  // namespace qx::flashtool
