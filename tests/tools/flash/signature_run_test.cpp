// quenstral-flash and signed packages, run as a process against the in-process emulator: the
// table of signed packages, each refused one stopped before any request reaches the receiver,
// the warning for an unsigned one, and --require-signature.
#include <fstream>

#include "package/key_file.h"
#include "platform/os/time.h"
#include "tests/package/signed_packages.h"
#include "tests/tools/flash/flash_tool_fixture.h"

namespace qx::test::flashtool {
namespace {

using nlohmann::json;
using qx::test::Outcome;
using qx::test::SignedCase;

// A run's output and JSON lines, with the number of trace records the emulator added meanwhile.
struct DryRunResult {
    ToolRun tool;
    std::vector<json> lines;
    size_t newTraceRecords = 0;
};

// Each dry run is measured against the emulator's trace: the settled record count before the tool
// starts is subtracted from the count after it ends, so newTraceRecords says whether the run
// reached the receiver. StartEmulator must be called first, since the helpers dereference
// emulator_.
class SignatureRunTest : public FlashToolTest {
  protected:
    // The fixture's key, which the runs trust through keys.d.
    qx::test::TestKey TrustedKey() {
        qx::test::TestKey key;
        std::string fault;
        qx::test::Bytes text = qx::test::ReadFile(KeyBase() + ".key");
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void. A key that does not parse fails the test, but the method still returns.
        EXPECT_TRUE(ParsePrivateKeyText(std::string(text.begin(), text.end()), &key.secret,
                                        &key.key, &fault))
            << fault;
        return key;
    }

    // The emulator records a transfer just after it completes it, so the last records of a
    // run that has ended may still be on their way: the count settles first.
    size_t SettledTraceSize() {
        size_t size = emulator_->Trace().size();
        // Two equal counts 10 ms apart end the wait: with counts 5, 7, 7 it sleeps twice and
        // returns 7. A trace that keeps growing is given up on after 100 sleeps, about a second,
        // and the last count is used.
        for (int i = 0; i < 100; ++i) {
            qx::os::SleepMs(10);
            size_t now = emulator_->Trace().size();
            if (now == size) {
                break;
            }
            size = now;
        }
        return size;
    }
    DryRunResult DryRun(const qx::test::Bytes& file, std::vector<std::string> options = {}) {
        // Counted before the tool starts. A late record of the run before would otherwise be
        // charged to this one and fail a refused case that sent nothing.
        size_t before = SettledTraceSize();
        std::string path = Path("case.pkg");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the tool opens it. Truncating matters because each case reuses the
        // same path.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        options.insert(options.begin(), {path, "--dry-run", "--json"});
        DryRunResult run;
        run.tool = Flash(options);
        run.lines = JsonLines(run.tool.out);
        run.newTraceRecords = emulator_->Trace().size() - before;
        return run;
    }
    // Gives the first line with that event, or null. The pointer leads into run.lines, so the
    // result must outlive it.
    static const json* Event(const DryRunResult& run, const std::string& name) {
        for (const json& line : run.lines) {
            if (line.at("event") == name) {
                return &line;
            }
        }
        return nullptr;
    }
};

void ExpectRefusedUntouched(const DryRunResult& run) {
    EXPECT_EQ(run.tool.exitCode, 4) << run.tool.out << run.tool.err;
    EXPECT_EQ(run.newTraceRecords, 0u) << "the receiver was reached";
    // Leaves only this function when there are no lines, which keeps back() off an empty vector;
    // the calling test goes on.
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back().at("exit"), 4);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(run.lines.back().at("text").get<std::string>().rfind("no usable package: ", 0), 0u);
}

TEST_F(SignatureRunTest, EveryCaseOfTheTableIsFlashedOrRefusedBeforeTheReceiverHearsOfIt) {
    StartEmulator();
    qx::test::TestKey trusted = TrustedKey(), other = qx::test::TestKey::Make();
    for (const SignedCase& c : qx::test::SignedCases(trusted, other)) {
        SCOPED_TRACE(c.name);
        DryRunResult run = DryRun(c.file);
        const json* signature = Event(run, "signature");
        // A refused run may end without a signature event, so the status is compared only if there
        // is one. Accepted packages must have it, as asserted below.
        if (signature != nullptr) {
            EXPECT_EQ(signature->at("status"), SignatureStatusName(c.status)) << *signature;
        }
        if (OutcomeOf(c) == Outcome::kRefused) {
            ExpectRefusedUntouched(run);
            continue;
        }
        EXPECT_EQ(run.tool.exitCode, 0) << run.tool.out << run.tool.err;
        // Ends the whole test rather than this case, since the checks below dereference the
        // pointer.
        ASSERT_NE(signature, nullptr);
        EXPECT_GT(run.newTraceRecords, 0u);
        bool isUnsigned = OutcomeOf(c) == Outcome::kUnsigned;
        // From here isUnsigned is compared for equality, so each check works both ways: a signed
        // package must have a key id and no warning, an unsigned one a null key id and a warning.
        EXPECT_EQ(signature->at("keyId").is_null(), isUnsigned);
        EXPECT_EQ(run.tool.err.find("unsigned package") != std::string::npos, isUnsigned)
            << run.tool.err;
        EXPECT_EQ(Event(run, "warning") != nullptr, isUnsigned);
        if (isUnsigned) {
            EXPECT_NE(Event(run, "warning")->at("text").get<std::string>().find("unsigned package"),
                      std::string::npos);
            // The same bytes that were just accepted must now be refused, so the option alone
            // makes the difference.
            ExpectRefusedUntouched(DryRun(c.file, {"--require-signature"}));
        }
    }
}

TEST_F(SignatureRunTest, TextSaysTheSignatureAndItsKeyBeforeTheReceiversVersions) {
    StartEmulator();
    ToolRun run = Flash({BuildPackage(), "--dry-run"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string id = KeyIdText(KeyIdOf(TrustedKey().key));
    size_t signature =
        run.out.find("Signature: signed by trusted key " + id + " (" + KeyBase() + ".pub)\n");
    EXPECT_NE(signature, std::string::npos) << run.out;
    EXPECT_LT(signature, run.out.find("Receiver runs:"));
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST_F(SignatureRunTest, AnUnsignedPackageIsStillUpgradedWithAWarning) {
    qx::emu::Emulator& emulator = StartEmulator();
    PackageRecipe recipe;
    recipe.sign = false;
    ToolRun run = Flash({BuildPackage(recipe), "--yes"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("quenstral-flash: warning: unsigned package"), std::string::npos)
        << run.err;
    EXPECT_EQ(emulator.Counters().imagesProgrammed, 3u);
}

}  // namespace
}  // namespace qx::test::flashtool
