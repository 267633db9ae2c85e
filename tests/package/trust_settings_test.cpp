// What the utilities trust and require: the keys.d folders, flash.conf, and the verdict on a
// loaded package, with the configuration folders pointed into a temporary folder.
#include <gtest/gtest.h>

#include "firmware/build_key.h"
#include "package/flash_settings.h"
#include "package/package_acceptance.h"
#include "platform/os/config_files.h"
#include "tests/package/file_mode.h"
#include "tests/package/signed_packages.h"

namespace {

using namespace qx::test;

// Runs key lookup, flash.conf parsing and package acceptance against a system folder "etc" and a
// user folder "user" inside a temporary directory. The constructor redirects the configuration
// folders there and the destructor sets them again, because that setting outlives a single test
// object. Tests put files in place with Write, then ask for a trust store or settings directly, or
// call Accept to load a package and get its verdict. Acceptance sees the files as they are at that
// call, so a test can change the policy between two calls.
class TrustSettingsTest : public ::testing::Test {
  protected:
    // dir_ is declared further down but is already built, since members are initialised before the
    // constructor body runs.
    TrustSettingsTest() { qx::os::config::SetConfigDirectories(SystemDir(), UserDir()); }
    ~TrustSettingsTest() override { qx::os::config::SetConfigDirectories("", ""); }

    std::string SystemDir() const { return (dir_.Path() / "etc").string(); }
    std::string UserDir() const { return (dir_.Path() / "user").string(); }
    std::string Write(const std::string& name, const std::string& text, unsigned mode = 0644) {
        std::string path = dir_.Write(name, Text(text));
        // Sets the mode explicitly, so a test does not depend on the mode the file was created
        // with. The default 0644 lets nobody but the owner write.
        EXPECT_TRUE(SetFileMode(path, mode));
        return path;
    }
    PackageAcceptance Accept(const Bytes& file, bool requireSignature = false,
                             const PublicKey* builtIn = nullptr) {
        // One package object serves several calls in a test, so what the previous call loaded is
        // dropped first.
        package_.Reset();
        // Loading must succeed even for packages that are refused later: the verdict comes from
        // AcceptPackage, not from the loader.
        EXPECT_EQ(package_.LoadFile(dir_.Write("p.pkg", file).c_str()), LoadStatus::kLoaded);
        return AcceptPackage(package_, builtIn, requireSignature);
    }

    TempDir dir_;
    FirmwarePackage package_;
    TestKey key_ = TestKey::Make();
};

TEST_F(TrustSettingsTest, KeysDirectoryTrustsItsPublicKeyFilesAndSaysWhatItLeftOut) {
    // The third key is put only into files that must be left out, so if any of them were read the
    // store would hold more than two keys.
    TestKey second = TestKey::Make(), third = TestKey::Make();
    Write("etc/keys.d/a.pub", key_.PublicText());
    Write("etc/keys.d/b.pub", second.PublicText());
    Write("etc/keys.d/notes.txt", third.PublicText());
    Write("etc/keys.d/.hidden.pub", third.PublicText());
    Write("etc/keys.d/junk.pub", "not a key\n");
    Write("etc/keys.d/open.pub", third.PublicText(), 0666);
    Write("etc/keys.d/private.pub", key_.PrivateText());
    // A folder whose name ends like a key file's, to show that the name alone is not enough.
    std::filesystem::create_directories(dir_.Path() / "etc/keys.d/folder.pub");
    std::vector<std::string> notes;
    TrustStore store = UtilityTrustStore(nullptr, &notes);
    ASSERT_EQ(store.Keys().size(), 2u);
    EXPECT_EQ(store.Keys()[0].key, key_.key);
    EXPECT_EQ(store.Keys()[0].origin, SystemDir() + "/keys.d/a.pub");
    EXPECT_EQ(store.Keys()[1].key, second.key);
    // The text file and the hidden file are passed over without a note. The four other rejects get
    // one each, in name order, which lets the loop below compare by index.
    ASSERT_EQ(notes.size(), 4u);
    const char* expected[] = {"folder.pub: is not a regular file", "junk.pub: not a public key",
                              "open.pub: others may write it", "private.pub: not a public key"};
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_NE(notes[i].find(expected[i]), std::string::npos) << notes[i];
        EXPECT_EQ(notes[i].find('\n'), std::string::npos);
        // The 64 characters after the prefix are the secret in hex. The note on private.pub must
        // not quote them.
        EXPECT_EQ(notes[i].find(key_.PrivateText().substr(26, 64)), std::string::npos);
    }
}

TEST_F(TrustSettingsTest, AFolderOthersMayWriteIsNotTrustedAtAll) {
    Write("user/keys.d/a.pub", key_.PublicText());
    // Done after Write, which creates the folder. The key file in it is valid and has mode 0644,
    // so the folder's mode is the sole reason for the refusal.
    ASSERT_TRUE(SetFileMode(UserDir() + "/keys.d", 0777));
    std::vector<std::string> notes;
    TrustStore store = UtilityTrustStore(nullptr, &notes);
    EXPECT_TRUE(store.Keys().empty());
    // One note covers the whole folder, not one for each key in it.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("none of its keys trusted"), std::string::npos) << notes[0];
}

TEST_F(TrustSettingsTest, TheBuiltInKeyComesFirstAndMissingFoldersSayNothing) {
    std::vector<std::string> notes;
    TrustStore store = UtilityTrustStore(&BuildPublicKey(), &notes);
    // Nothing was written in this test, so neither folder exists. That is an ordinary state and
    // must give no note.
    ASSERT_EQ(store.Keys().size(), 1u);
    EXPECT_EQ(store.Keys()[0].origin, "built in");
    EXPECT_TRUE(notes.empty());
}

TEST_F(TrustSettingsTest, FlashSettingsReadRequireSignatureTheSafeWay) {
    struct Case {
        const char* name;
        const char* text;
        bool required;
        const char* note;  // empty: no note
    } cases[] = {
        {"Empty", "", false, ""},
        {"Yes", "require-signature = yes\n", true, ""},
        {"NoSpacesCommentsAndBlankLines", "# site policy\n\n  require-signature=yes  \r\n", true,
         ""},
        {"No", "require-signature = no\n", false, ""},
        {"LaterLineWins", "require-signature = yes\nrequire-signature = no\n", false, ""},
        {"UnknownValueRequires", "require-signature = maybe\n", true,
         "f.conf:1: require-signature is \"maybe\", not yes or no; a signature is required"},
        {"UnknownKey", "\nverbose = yes\n", false, "f.conf:2: unknown setting \"verbose\""},
        {"NoEquals", "require-signature yes\n", false, "f.conf:1: not a \"key = value\" line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> notes;
        // The name is used just for the notes; the text is passed in directly and no file is read.
        EXPECT_EQ(ParseFlashSettings(c.text, "f.conf", &notes).requireSignature, c.required);
        ASSERT_EQ(notes.size(), c.note[0] == '\0' ? 0u : 1u);
        if (!notes.empty()) {
            EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
        }
    }
}

TEST_F(TrustSettingsTest, AFlashConfOthersMayWriteRequiresASignature) {
    // The file says no, yet a signature ends up required: what it says is disregarded because
    // others may write it.
    Write("etc/flash.conf", "require-signature = no\n", 0666);
    std::vector<std::string> notes;
    EXPECT_TRUE(ReadFlashSettings(&notes).requireSignature);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("others may write it, so it is not trusted; a signature is required"),
              std::string::npos);
}

TEST_F(TrustSettingsTest, AcceptsWhatVerifiesOrIsUnsignedUnlessASignatureIsRequired) {
    Write("user/keys.d/test.pub", key_.PublicText());
    Bytes signedFile = Frame(PACKAGE_MAGIC_PLAIN, SignedSmallPayload(key_));
    Bytes unsignedFile = Frame(PACKAGE_MAGIC_PLAIN, SmallPayload());

    PackageAcceptance verified = Accept(signedFile);
    EXPECT_TRUE(verified.usable);
    EXPECT_EQ(verified.check.keyOrigin, UserDir() + "/keys.d/test.pub");
    EXPECT_TRUE(Accept(unsignedFile).usable);
    PackageAcceptance byOption = Accept(unsignedFile, true);
    EXPECT_FALSE(byOption.usable);
    // The refusal names what asked for the signature, here the option and further down the
    // settings file, so the user knows which one to change.
    EXPECT_NE(byOption.refusal.find("(--require-signature)"), std::string::npos);

    // Written between two calls: the same unsigned file that was usable above is refused by the
    // next Accept.
    Write("etc/flash.conf", "require-signature = yes\n");
    PackageAcceptance byFile = Accept(unsignedFile);
    EXPECT_FALSE(byFile.usable);
    EXPECT_TRUE(byFile.signatureRequired);
    EXPECT_NE(byFile.refusal.find("require-signature in " + SystemDir() + "/flash.conf"),
              std::string::npos)
        << byFile.refusal;
    EXPECT_TRUE(Accept(signedFile).usable);
}

TEST_F(TrustSettingsTest, RefusesWhatFailsWhateverTheSettings) {
    TestKey other = TestKey::Make();
    Bytes unknown = Frame(PACKAGE_MAGIC_PLAIN, SignedSmallPayload(other));
    // No signature is required and another key is trusted, so an unsigned package would pass here.
    // One signed by an unknown key must not be treated as unsigned.
    PackageAcceptance refused = Accept(unknown, false, &key_.key);
    EXPECT_FALSE(refused.usable);
    EXPECT_EQ(refused.refusal,
              "signed by unknown key " + KeyIdText(KeyIdOf(other.key)) + ", which is not trusted");
    // The same bytes pass once their signer is the built-in key, so the refusal above was about
    // trust and not about the package.
    EXPECT_TRUE(Accept(unknown, false, &other.key).usable);
}

}  // namespace
