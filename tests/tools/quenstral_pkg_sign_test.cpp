// quenstral-pkg keygen, sign, verify and what inspect shows of a signature, run as a process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "bytes/hex_text.h"
#include "tests/package/signed_packages.h"
#include "tests/tools/pkg_tool_fixture.h"

namespace {

using namespace qx::test;
using nlohmann::json;

// Checks what a user sees of signing: exit codes, printed lines, file modes and the bytes left on
// disk. The fixture keeps one key pair, writes both halves into the test's directory and points
// the user configuration there too, so a key becomes trusted through --trust or through a file
// placed below config. A test frames a package in memory, writes it, hands its path to Pkg, and
// reads the result back as a file or through Inspect, which wraps the tool's own JSON report.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
    // file's 0100600 becomes 0600.
    return st.st_mode & 07777;
}

class PkgSignTest : public PkgToolTest {
  protected:
    PkgSignTest() {
        // Nothing of the user's configuration is trusted by the runs of the test.
        setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
        dir_.Write("trusted.pub", Text(trusted_.PublicText()));
        dir_.Write("trusted.key", Text(trusted_.PrivateText()));
        // Sign refuses a key file that group or others may read, so the mode is narrowed before a
        // test uses it.
        chmod(Path("trusted.key").c_str(), 0600);
    }

    // The payload is compressed for the packed magic alone, so the frame's magic and its contents
    // agree.
    std::string WritePackage(const std::string& name, uint32_t magic) {
        Bytes payload = SmallPayload();
        return dir_.Write(name,
                          Frame(magic, magic == PACKAGE_MAGIC_PACKED ? Pack(payload) : payload));
    }
    json Inspect(const std::string& path) {
        ToolRun run = Pkg({"inspect", "--json", path});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // With exceptions off, output that is not JSON comes back as a discarded value instead of
        // throwing out of parse.
        return json::parse(run.out, nullptr, false);
    }

    // Members are made before the constructor's body runs, which already writes this key to its
    // two files.
    TestKey trusted_ = TestKey::Make();
};

TEST_F(PkgSignTest, KeygenMakesAPrivateKeyForItsOwnerAloneAndNeverShowsIt) {
    ToolRun run = Pkg({"keygen", "--output", Path("k")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ModeOf(Path("k.key")), 0600u);
    std::string key = AsText(ReadFile(Path("k.key")));
    // The key file holds a label, a space and then the secret as 64 hex digits, which stand for 32
    // bytes.
    std::string secretHex = key.substr(std::string("quenstral-ed25519-private ").size(), 64);
    EXPECT_EQ(run.out.find(secretHex), std::string::npos);
    EXPECT_NE(run.out.find("k.pub: public key, key id "), std::string::npos) << run.out;

    ToolRun again = Pkg({"keygen", "--output", Path("k")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("k.pub: exists; --force replaces it"), std::string::npos) << again.err;
    // With the public half gone, the private file alone must still stop a run that has no --force.
    std::filesystem::remove(Path("k.pub"));
    again = Pkg({"keygen", "--output", Path("k")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("k.key: exists; --force replaces it"), std::string::npos) << again.err;
    // Neither refused run may have changed the private key.
    EXPECT_EQ(AsText(ReadFile(Path("k.key"))), key);

    ASSERT_EQ(Pkg({"keygen", "--output", Path("k"), "--force"}).exitCode, 0);
    EXPECT_NE(AsText(ReadFile(Path("k.key"))), key);
    EXPECT_EQ(ModeOf(Path("k.key")), 0600u);
}

TEST_F(PkgSignTest, SignKeepsTheFormAndTheHostBytesAndReplacesAnEarlierSignature) {
    struct Case {
        const char* name;
        uint32_t magic;
        // Bytes in front of the package. The ELF text below is split after \x7F because the hex
        // escape would otherwise take in the E as another digit.
        std::string host;
    } cases[] = {{"Plain", PACKAGE_MAGIC_PLAIN, ""},
                 {"Packed", PACKAGE_MAGIC_PACKED, ""},
                 {"AttachedToAHostFile", PACKAGE_MAGIC_PLAIN,
                  "\x7F"
                  "ELF host bytes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Path(std::string(c.name) + ".pkg");
        dir_.Write(c.name + std::string(".pkg"),
                   Concat({Text(c.host), ReadFile(WritePackage("in.pkg", c.magic))}));
        chmod(path.c_str(), 0751);
        // From the second pass on these key files exist already, so keygen needs --force.
        ASSERT_EQ(Pkg({"keygen", "--output", Path("old"), "--force"}).exitCode, 0);
        ASSERT_EQ(Pkg({"sign", "--key", Path("old.key"), path}).exitCode, 0);
        ToolRun run = Pkg({"sign", "--key", Path("trusted.key"), path});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, path + ": signed by key " + KeyIdText(KeyIdOf(trusted_.key)) + "\n");

        Bytes file = ReadFile(path);
        // Only as many bytes as the host has are compared, since the signed package follows them.
        EXPECT_TRUE(std::equal(c.host.begin(), c.host.end(), file.begin()));
        EXPECT_EQ(ModeOf(path), 0751u);
        json shown = Inspect(path);
        EXPECT_EQ(shown["magic"], c.magic == PACKAGE_MAGIC_PACKED ? "PKG1" : "PKG0");
        // One record is added although the file was signed twice; keeping the first signature
        // would add two. The length is that of the unpacked payload, so the packed case expects
        // the same number.
        EXPECT_EQ(shown["plainLength"], SmallPayload().size() + SIGNATURE_RECORD_BYTES);
        EXPECT_EQ(shown["signature"]["keyId"], KeyIdText(KeyIdOf(trusted_.key)));
        EXPECT_EQ(Pkg({"verify", "--trust", Path("trusted.pub"), path}).exitCode, 0);
    }
}

TEST_F(PkgSignTest, OutputGoesToItsOwnFileAndTheInputStaysAsItWas) {
    std::string in = WritePackage("in.pkg", PACKAGE_MAGIC_PLAIN);
    Bytes before = ReadFile(in);
    ASSERT_EQ(Pkg({"sign", "--key", Path("trusted.key"), in, "-o", Path("out.pkg")}).exitCode, 0);
    EXPECT_EQ(ReadFile(in), before);
    EXPECT_EQ(Pkg({"verify", "--trust", Path("trusted.pub"), Path("out.pkg")}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(Path("out.pkg.writing")));
}

TEST_F(PkgSignTest, VerifyAnswersEveryCaseOfTheTableInOneLine) {
    TestKey other = TestKey::Make();
    for (const SignedCase& c : SignedCases(trusted_, other)) {
        SCOPED_TRACE(c.name);
        std::string path = dir_.Write("case.pkg", c.file);
        ToolRun run = Pkg({"verify", "--trust", Path("trusted.pub"), path});
        Outcome outcome = OutcomeOf(c);
        // Exit code 0 means a trusted signature, 3 no signature and 1 the remaining outcomes, so a
        // script can tell an unsigned package from a refused one.
        EXPECT_EQ(run.exitCode, outcome == Outcome::kTrusted    ? 0
                                : outcome == Outcome::kUnsigned ? 3
                                                                : 1)
            << run.out << run.err;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the line begins with the path.
        EXPECT_EQ(run.out.rfind(path + ": ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(c.fault), std::string::npos) << run.out;
        // The verdict belongs on standard output even when the exit code is not 0.
        EXPECT_TRUE(run.err.empty()) << run.err;
    }
}

TEST_F(PkgSignTest, VerifyTrustsTheKeysDirectoriesTooAndNothingElse) {
    std::string path =
        dir_.Write("s.pkg", Frame(PACKAGE_MAGIC_PLAIN, SignedSmallPayload(trusted_)));
    // Without --trust and with no key file in place yet, a sound signature still fails because its
    // key is unknown.
    ToolRun unknown = Pkg({"verify", path});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.out.find("signed by unknown key"), std::string::npos) << unknown.out;
    dir_.Write("config/quenstral/keys.d/t.pub", Text(trusted_.PublicText()));
    // A bad file beside a good one is reported on the error output but must not keep the good key
    // from being used.
    dir_.Write("config/quenstral/keys.d/bad.pub", Text("junk"));
    ToolRun trusted = Pkg({"verify", path});
    EXPECT_EQ(trusted.exitCode, 0) << trusted.out;
    EXPECT_NE(trusted.out.find("(" + Path("config/quenstral/keys.d/t.pub") + ")"),
              std::string::npos)
        << trusted.out;
    EXPECT_NE(trusted.err.find("bad.pub: not a public key file"), std::string::npos) << trusted.err;
}

TEST_F(PkgSignTest, KeyFilesThatCannotBeUsedStopWithOneLine) {
    std::string in = WritePackage("in.pkg", PACKAGE_MAGIC_PLAIN);
    // The content is a valid private key, so only the mode 0644 can be the reason for refusing it.
    dir_.Write("open.key", Text(trusted_.PrivateText()));
    chmod(Path("open.key").c_str(), 0644);
    // The label is right and the rest is not a key. The words after it are searched for in the
    // error text below, which must not repeat what a key file holds.
    dir_.Write("junk.key", Text("quenstral-ed25519-private secret-words\n"));
    chmod(Path("junk.key").c_str(), 0600);
    dir_.Write("public.key", Text(trusted_.PublicText()));
    chmod(Path("public.key").c_str(), 0600);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"KeyOthersMayRead", {"sign", "--key", Path("open.key"), in}, "open.key: group or others"},
        {"NotAKey", {"sign", "--key", Path("junk.key"), in}, "junk.key: not a private key file"},
        {"MissingKey", {"sign", "--key", Path("none.key"), in}, "none.key: does not exist"},
        {"PublicKeyToSignWith", {"sign", "--key", Path("public.key"), in}, "not a private key"},
        {"PrivateKeyToTrust", {"verify", "--trust", Path("junk.key"), in}, "not a public key"},
    };
    Bytes before = ReadFile(in);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run = Pkg(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.find("secret-words"), std::string::npos);
        EXPECT_EQ(ReadFile(in), before);
    }
}

TEST_F(PkgSignTest, InspectShowsTheRecordAndTheDigestOfThePackageAlone) {
    Bytes package = Frame(PACKAGE_MAGIC_PLAIN, SignedSmallPayload(trusted_));
    std::string path = dir_.Write("a.bin", Concat({Text("host"), package}));
    json shown = Inspect(path);
    // The digest covers the framed package and leaves out the four host bytes in front of it.
    Sha256Digest digest = Sha256(package.data(), package.size());
    EXPECT_EQ(shown["sha256"], qx::HexText(digest.data(), digest.size()));
    const json& signature = shown["signature"];
    // The record goes in front of the last four bytes of the unsigned payload: with a payload of
    // 100 bytes it would start at 96. The offset counts from the payload's start, so host and
    // frame header do not add to it, and the signed bytes are those before the record.
    int64_t offset = static_cast<int64_t>(SmallPayload().size()) - 4;
    EXPECT_EQ(signature["offset"], offset);
    EXPECT_EQ(signature["signedBytes"], offset);
    EXPECT_EQ(signature["algorithm"], "Ed25519");
    EXPECT_EQ(signature["formatVersion"], 1);
    EXPECT_EQ(signature["keyId"], KeyIdText(KeyIdOf(trusted_.key)));
    // An Ed25519 signature has 64 bytes, shown as two hex digits each.
    EXPECT_EQ(signature["signature"].get<std::string>().size(), 128u);
    EXPECT_TRUE(Inspect(WritePackage("u.pkg", PACKAGE_MAGIC_PLAIN))["signature"].is_null());

    ToolRun text = Pkg({"inspect", path});
    EXPECT_NE(text.out.find("sha256         " + qx::HexText(digest.data(), digest.size())),
              std::string::npos);
    EXPECT_NE(text.out.find("signature      Ed25519 by key " + KeyIdText(KeyIdOf(trusted_.key))),
              std::string::npos)
        << text.out;
}

}  // namespace
