// Files for their owner alone on Windows: what their DACL grants, what is refused, and where
// the configuration folders are.
#include "platform/os/private_file.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/os/config_files.h"
#include "tests/package/file_mode.h"
#include "tests/package/package_fixture.h"

namespace {

using qx::os::PrivateFileResult;
using qx::test::TempDir;

// The SIDs the file's DACL grants anything to, as text, but the system account and the
// administrators, which reach every file anyway.
std::vector<std::string> Grantees(const std::string& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::vector<std::string> sids;
    // The DACL pointer points into the descriptor, so only the descriptor is freed, and only after
    // the loop has finished with the entries.
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        // No SID reads like this, so a failed query cannot pass for a file that grants the user
        // alone.
        return {"(unreadable)"};
    }
    // A null DACL lets everyone in and yields an empty list here, which still differs from the
    // one-user list the tests expect.
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        char* text = nullptr;
        // Only plain allow entries are counted. SidStart is the first part of a SID stored inside
        // the entry itself, so its address serves as the SID pointer.
        if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) &&
            ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            ConvertSidToStringSidA(&ace->SidStart, &text)) {
            if (std::string(text) != "S-1-5-18" && std::string(text) != "S-1-5-32-544") {
                sids.push_back(text);
            }
            // The text was allocated by the conversion call and belongs to the caller; the list
            // holds its own copy by now.
            LocalFree(text);
        }
    }
    LocalFree(descriptor);
    return sids;
}

// Reads the user's SID from the process token as text, in the same form Grantees returns, so the
// two can be compared directly.
std::string UserSid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    // Holds the TOKEN_USER and the SID it points to, which the call places in the same buffer. A
    // SID takes at most 68 bytes, so 256 is ample.
    BYTE buffer[256];
    DWORD length = 0;
    GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length);
    CloseHandle(token);
    char* text = nullptr;
    ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
    std::string copy = text;
    LocalFree(text);
    return copy;
}

// Reads in binary mode so that line ends are compared as stored; a file that cannot be opened
// gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Win32PrivateFileTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }
    TempDir dir_;
};

TEST_F(Win32PrivateFileTest, WrittenFileGrantsItsUserAloneAndIsReplacedWhole) {
    std::string path = Path("signing.key");
    ASSERT_EQ(qx::os::WritePrivateFile(path, "first", false), PrivateFileResult::kOk);
    EXPECT_EQ(Grantees(path), std::vector<std::string>{UserSid()});
    // With false as the last argument an existing file is refused and keeps its content; with true
    // it is replaced.
    EXPECT_EQ(qx::os::WritePrivateFile(path, "second", false), PrivateFileResult::kExists);
    EXPECT_EQ(Slurp(path), "first");
    ASSERT_EQ(qx::os::WritePrivateFile(path, "second", true), PrivateFileResult::kOk);
    EXPECT_EQ(Slurp(path), "second");
    // Checked again because replacing a file can bring in a new DACL, and the first check says
    // nothing about that one.
    EXPECT_EQ(Grantees(path), std::vector<std::string>{UserSid()});
    // Nothing of the replacement is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);
    std::string text;
    EXPECT_EQ(qx::os::ReadPrivateFile(path, 100, &text), PrivateFileResult::kOk);
    EXPECT_EQ(text, "second");
}

TEST_F(Win32PrivateFileTest, ReadRefusesWhatOthersMayReachAndWhatIsNoFile) {
    // Written private first, then opened up, so the mode change is the one thing that sets this
    // file apart from a readable one.
    ASSERT_EQ(qx::os::WritePrivateFile(Path("open.key"), "k", false), PrivateFileResult::kOk);
    ASSERT_TRUE(qx::test::SetFileMode(Path("open.key"), 0644));
    // One byte over the limit of 64 passed to the reads below.
    ASSERT_EQ(qx::os::WritePrivateFile(Path("big.key"), std::string(65, 'x'), false),
              PrivateFileResult::kOk);
    std::filesystem::create_directory(Path("folder.key"));
    struct Case {
        std::string path;
        PrivateFileResult expected;
    } cases[] = {
        {Path("open.key"), PrivateFileResult::kOpenToOthers},
        {Path("big.key"), PrivateFileResult::kTooLarge},
        {Path("missing.key"), PrivateFileResult::kMissing},
        {Path("folder.key"), PrivateFileResult::kNotRegular},
        {"NUL", PrivateFileResult::kNotRegular},
        {"\\\\.\\pipe\\qx-no-such-pipe", PrivateFileResult::kNotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A marker value: a refused read must leave the caller's string as it was, not clear it or
        // fill it in part.
        std::string text = "untouched";
        EXPECT_EQ(qx::os::ReadPrivateFile(c.path, 64, &text), c.expected);
        EXPECT_EQ(text, "untouched");
    }
    EXPECT_EQ(qx::os::WritePrivateFile("\\\\.\\pipe\\qx-key", "k", false),
              PrivateFileResult::kNotRegular);
}

TEST_F(Win32PrivateFileTest, FailureIsDescribedInWindowsFormWithTheSystemsReason) {
    // generic_string gives forward slashes, so the search below proves that the message turned
    // them into backslashes. The parent folder does not exist, which makes the write fail.
    std::string path = (dir_.Path() / "no-folder" / "x.key").generic_string();
    ASSERT_EQ(qx::os::WritePrivateFile(path, "k", false), PrivateFileResult::kFailed);
    std::string text = qx::os::DescribePrivateFileResult(path, PrivateFileResult::kFailed);
    EXPECT_EQ(text.find('/'), std::string::npos) << text;
    // The message must be more than four characters longer than the path, so a bare path or one
    // with little punctuation does not pass.
    EXPECT_GT(text.size(), path.size() + 4) << text;
}

TEST_F(Win32PrivateFileTest, CreatedFileIsTheUsersAloneAndAnEarlierOneIsEmptied) {
    std::string path = Path("trace.jsonl");
    qx::os::PrivateFile file;
    std::string error;
    ASSERT_TRUE(file.Create(path, &error)) << error;
    ASSERT_TRUE(file.Write("one\n", 4));
    file.Close();
    EXPECT_EQ(Grantees(path), std::vector<std::string>{UserSid()});
    // The same object is used again after Close, on a path that now exists. Only the second text
    // may remain: appending would leave both lines.
    ASSERT_TRUE(file.Create(path, &error)) << error;
    ASSERT_TRUE(file.Write("two\n", 4));
    file.Close();
    EXPECT_EQ(Slurp(path), "two\n");
}

TEST_F(Win32PrivateFileTest, CreateRefusesFoldersDevicesAndPipesAndLeavesThemAlone) {
    std::filesystem::create_directory(Path("folder"));
    // Covers a folder, a bare device name, a pipe path and a device path spelled with forward
    // slashes, since Windows takes both kinds of slash.
    for (const std::string& path : {Path("folder"), std::string("NUL"),
                                    std::string("\\\\.\\pipe\\qx-trace"), std::string("//./CON")}) {
        SCOPED_TRACE(path);
        qx::os::PrivateFile file;
        std::string error;
        EXPECT_FALSE(file.Create(path, &error));
        EXPECT_EQ(error, "it is not a regular file");
        // A refused Create must not leave the object holding a handle.
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_TRUE(std::filesystem::is_directory(Path("folder")));
}

TEST(Win32ConfigFilesTest, FoldersAreTheMachinesAndTheUsersApplicationData) {
    char common[MAX_PATH], roaming[MAX_PATH];
    // Asks the shell for both folders instead of spelling them out, as they differ between
    // machines and users.
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common), S_OK);
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, roaming), S_OK);
    EXPECT_EQ(qx::os::config::SystemConfigDirectory(), std::string(common) + "\\Quenstral");
    EXPECT_EQ(qx::os::config::UserConfigDirectory(), std::string(roaming) + "\\Quenstral");
    qx::os::config::SetConfigDirectories("C:\\etc", "C:\\user");
    EXPECT_EQ(qx::os::config::SystemConfigDirectory(), "C:\\etc");
    // Undoes the override, which is not tied to this test's scope and would otherwise reach later
    // tests in the same process.
    qx::os::config::SetConfigDirectories("", "");
    EXPECT_EQ(qx::os::config::UserConfigDirectory(), std::string(roaming) + "\\Quenstral");
}

}  // namespace
