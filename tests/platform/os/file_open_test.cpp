// Opening files to read: what kind of file a path names, and an open that refuses a FIFO at
// once instead of waiting for a writer.
#include "platform/os/file_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

using qx::os::FileKind;

// Gives each test a fresh directory holding a regular file, a folder, a FIFO and a symbolic link
// to the file. One test classifies these paths, along with a device and a missing name, and checks
// the wording for each kind. The other opens some of them for reading.
class FileOpenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qx-files-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::ofstream(Path("file")) << "bytes";
        std::filesystem::create_directory(Path("folder"));
        ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
        std::filesystem::create_symlink(Path("file"), Path("link"));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

TEST_F(FileOpenTest, KindOfFileNamesWhatIsThere) {
    const struct {
        std::string path;
        FileKind kind;
        std::string said;
    } cases[] = {
        {Path("file"), FileKind::kRegular, ""},
        {Path("link"), FileKind::kRegular, ""},
        {Path("folder"), FileKind::kDirectory, "is a directory"},
        {Path("fifo"), FileKind::kFifo, "is a FIFO"},
        {"/dev/null", FileKind::kOther, "is not a regular file"},
        {Path("missing"), FileKind::kMissing, "does not exist"},
    };
    // The link counts as a regular file because the kind is that of its target.
    for (const auto& c : cases) {
        EXPECT_EQ(qx::os::KindOfFile(c.path.c_str()), c.kind) << c.path;
        EXPECT_EQ(qx::os::DescribeFileKind(c.kind), c.said) << c.path;
    }
}

TEST_F(FileOpenTest, OpenForReadingRefusesAFifoAtOnceAndReadsAFile) {
    // Cleared first, so that ENXIO below must come from this open. Nothing ever writes to the
    // FIFO, so an ordinary blocking open would hang the test here.
    errno = 0;
    EXPECT_EQ(qx::os::OpenForReading(Path("fifo").c_str()), nullptr);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(qx::os::OpenForReading(Path("missing").c_str()), nullptr);
    std::FILE* file = qx::os::OpenForReading(Path("file").c_str());
    ASSERT_NE(file, nullptr);
    // The zeroed buffer is larger than the file: 8 bytes are asked for and 5 arrive, leaving a
    // terminator for the string comparison.
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 5u);
    EXPECT_STREQ(bytes, "bytes");
    std::fclose(file);
}

}  // namespace
