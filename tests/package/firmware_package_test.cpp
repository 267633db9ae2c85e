// Package loading: choosing the file from the raw command line, and the framing checks.
#include "package/firmware_package.h"
#include "bytes/little_endian.h"

#include <gtest/gtest.h>

#include "platform/os/command_line.h"
#include "tests/package/package_fixture.h"

namespace {

using namespace qx::test;

// A package whose single top-level item is named after the file that holds it.
Bytes NamedPackage(const std::string& name) {
    // The name travels inside the record, so after a load TopName tells which file was really
    // opened, whatever path was tried.
    return Frame(PACKAGE_MAGIC_PLAIN, Record(1, 0, name, "", Text("data")));
}

// An empty result means there is no first item. It matches the empty name that the cases use for a
// failed load, and no file here carries an empty name.
std::string TopName(const FirmwarePackage& package) {
    const PackageItem* item = package.GetItem(0);
    return item == nullptr ? std::string() : item->GetName();
}

// Runs each case inside a temporary folder, so relative names resolve there.
class CommandLineTest : public ::testing::Test {
  protected:
    // The working directory belongs to the whole process, so the old one is saved before the
    // switch and restored in TearDown. dir_ is destroyed after TearDown, when the process has
    // already left the folder.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.Path());
        const char* names[] = {"own.exe",    "arg.pkg",          "fw files/new.pkg",
                               "\targ.pkg",  "own.exe\targ.pkg", "own.exe arg.pkg",
                               "\"arg.pkg\""};
        // Names that differ only by a tab or by quotes exist side by side. A loader that trimmed
        // or unquoted too much would still open a file, but TopName would show the wrong one.
        for (const char* name : names) {
            dir_.Write(name, NamedPackage(name));
        }
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    TempDir dir_;
    std::filesystem::path previous_;
};

// The program name ends at its closing quote or, unquoted, at the first space. After the spaces
// that follow, the whole rest of the line is one path, taken as it stands: own.exe fw
// files/new.pkg loads "fw files/new.pkg". Without a rest, the program's own file is loaded. A tab
// does not separate, so own.exe, a tab and arg.pkg form one program name.
TEST_F(CommandLineTest, ChoosesThePackageFileAsTheLoaderSplitsTheLine) {
    struct {
        const char* line;
        const char* loaded;  // the file whose package is loaded; empty when the load fails
        // Where Windows differs: its file names hold no double quote and no tab, and lose
        // their trailing spaces.
        const char* loadedOnWindows = nullptr;
    } cases[] = {
        {"\"own.exe\"", "own.exe"},
        {"own.exe", "own.exe"},
        {"\"own.exe\"   ", "own.exe"},
        {"own.exe   ", "own.exe"},
        {"\"own.exe\"   arg.pkg", "arg.pkg"},
        {"\"own.exe\"arg.pkg", "arg.pkg"},
        {"own.exe     arg.pkg", "arg.pkg"},
        {"   own.exe arg.pkg", "arg.pkg"},
        {"own.exe fw files/new.pkg", "fw files/new.pkg"},
        {"\"own.exe\" fw files/new.pkg", "fw files/new.pkg"},
        {"own.exe arg.pkg ", "", "arg.pkg"},  // trailing spaces stay part of the path
        {"own.exe \"arg.pkg\"", "\"arg.pkg\"", ""},
        {"own.exe \"missing.pkg\"", ""},
        {"own", ""},  // a program name without its extension names no file
        {"\"own.exe\"\targ.pkg", "\targ.pkg", ""},
        {"own.exe\targ.pkg", "own.exe\targ.pkg", ""},
        {"\"own.exe", "own.exe"},                  // never closed: the rest is the name
        {"\"own.exe arg.pkg", "own.exe arg.pkg"},  // ... and there is no argument
        {"\"\" arg.pkg", "arg.pkg"},
        {"", ""},
        {"    ", ""},
    };
    for (const auto& c : cases) {
        // A new package for each case, so an item from an earlier line cannot hide a failed load.
        FirmwarePackage package;
        int result = package.Load(c.line);
        std::string loaded = c.loaded;
#ifdef _WIN32
        // Null means the same result as elsewhere, while "" means that the load fails on Windows.
        // The two must not be merged.
        loaded = c.loadedOnWindows != nullptr ? c.loadedOnWindows : c.loaded;
#endif
        // Load returns 1 for success and 0 for failure, the reverse of LoadFirmware.
        EXPECT_EQ(result, loaded.empty() ? 0 : 1) << "[" << c.line << "]";
        EXPECT_EQ(TopName(package), loaded) << "[" << c.line << "]";
    }
}

TEST_F(CommandLineTest, RawCommandLineOfAProgramUnderASpacedPathFindsItsOwnFile) {
    std::string program = (dir_.Path() / "fw files" / "new.pkg").string();
    FirmwarePackage own;
    EXPECT_EQ(own.Load(qx::os::BuildCommandLine(program, {}).c_str()), 1);
    EXPECT_EQ(TopName(own), "fw files/new.pkg");
    FirmwarePackage argument;
    // The two arguments are joined by a space, and the loader reads everything after the program
    // name as one path, so "fw" and "files/new.pkg" find the file "fw files/new.pkg".
    EXPECT_EQ(argument.Load(qx::os::BuildCommandLine(program, {"fw", "files/new.pkg"}).c_str()), 1);
    EXPECT_EQ(TopName(argument), "fw files/new.pkg");
    FirmwarePackage quoted;
    EXPECT_EQ(quoted.Load(qx::os::BuildCommandLine(program, {"arg.pkg"}).c_str()), 1);
    EXPECT_EQ(TopName(quoted), "arg.pkg");
}

// A file made of bytes, loaded by path.
struct FramingCase {
    const char* name;
    Bytes file;
    LoadStatus status;
};

void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << c.name;
}

// The framing of a valid package, with one word changed at a given offset.
Bytes Patched(Bytes bytes, size_t offset, uint32_t word) {
    // Works on its own copy, so the shared constants stay intact for the other cases. The caller
    // must leave room for four bytes at the offset.
    qx::WriteLe32(bytes.data() + offset, word);
    return bytes;
}

// These three are built in this order because each later one uses kList. They must also stay above
// the instantiation, whose cases read them while the globals of this file are being initialised.
const Bytes kList = Record(1, 0, "item", "", Text("data"));
const Bytes kPlain = Frame(PACKAGE_MAGIC_PLAIN, kList);
const Bytes kPacked = Frame(PACKAGE_MAGIC_PACKED, Pack(kList));

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, LoadStopsWhereTheFramingBreaks) {
    TempDir dir;
    std::string path = dir.Write("file", GetParam().file);
    FirmwarePackage package;
    EXPECT_EQ(package.LoadFile(path.c_str()), GetParam().status);
    bool loaded = GetParam().status == LoadStatus::kLoaded;
    EXPECT_EQ(package.GetItem(0) != nullptr, loaded);
    // Loads the same file again into the same object, now through a command line. Every status
    // other than kLoaded becomes 0, and the tree must come out as it did the first time.
    EXPECT_EQ(package.Load(("\"x\" " + path).c_str()), loaded ? 1 : 0);
    EXPECT_EQ(package.GetItem(0) != nullptr, loaded);
}

// The frame is an 8-byte header, the list and an 8-byte trailer, each holding a magic word and
// then a length. The trailer's length leads back to the header, which is why bytes in front of the
// package do no harm. For a list of N bytes the file has N + 16, so a header length of N + 8 ends
// exactly at the end of the file and loads, while N + 9 is one byte too many. The trailer length
// 0xFFFFFFFF would wrap to a small number if the frame's 16 bytes were added in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Files, FramingTest,
    ::testing::Values(
        FramingCase{"EmptyFile", {}, LoadStatus::kTrailerCut},
        FramingCase{"SevenBytes", Text("PKG0\0\0\0"), LoadStatus::kTrailerCut},
        FramingCase{"HostWithoutPackage", Text("just a host file"), LoadStatus::kNoPackage},
        FramingCase{"TrailerLengthLargerThanFile",
                    Patched(kPlain, kPlain.size() - 4, static_cast<uint32_t>(kPlain.size())),
                    LoadStatus::kHeaderOutsideFile},
        FramingCase{"TrailerLengthAtMaximum", Patched(kPlain, kPlain.size() - 4, 0xFFFFFFFF),
                    LoadStatus::kHeaderOutsideFile},
        FramingCase{"PlainHeaderPackedTrailer",
                    Patched(kPlain, kPlain.size() - 8, PACKAGE_MAGIC_PACKED),
                    LoadStatus::kMagicMismatch},
        FramingCase{"PackedHeaderPlainTrailer", Patched(kPlain, 0, PACKAGE_MAGIC_PACKED),
                    LoadStatus::kMagicMismatch},
        FramingCase{"HeaderLengthPastEndOfFile",
                    Patched(kPlain, 4, static_cast<uint32_t>(kList.size() + 9)),
                    LoadStatus::kPayloadCut},
        FramingCase{"HeaderLengthReachingIntoTrailer",
                    Patched(kPlain, 4, static_cast<uint32_t>(kList.size() + 8)),
                    LoadStatus::kLoaded},
        FramingCase{"AfterHostBytes", Concat({Text("MZ host bytes"), kPlain}), LoadStatus::kLoaded},
        FramingCase{"Packed", kPacked, LoadStatus::kLoaded}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwarePackageTest, MissingFileFailsToOpen) {
    FirmwarePackage package;
    // A file that cannot be opened has its own status, apart from an empty file, which opens and
    // gives kTrailerCut.
    EXPECT_EQ(package.LoadFile("/nonexistent/qx/package.pkg"), LoadStatus::kOpenFailed);
}

TEST(FirmwarePackageTest, HeaderLengthSizesThePayload) {
    TempDir dir;
    // The header says 3 bytes fewer than the trailer: the list is cut, the record dropped.
    Bytes list = Concat({kList, kList});
    // Only the header's length, at offset 4, is changed. The trailer keeps the full length, since
    // that is what locates the header.
    std::string path = dir.Write(
        "p", Patched(Frame(PACKAGE_MAGIC_PLAIN, list), 4, static_cast<uint32_t>(list.size() - 3)));
    FirmwarePackage package;
    ASSERT_EQ(package.LoadFile(path.c_str()), LoadStatus::kLoaded);
    EXPECT_EQ(package.GetPayloadLength(), list.size() - 3);
    EXPECT_EQ(Describe(package.GetItem(0)), "0 1 0 item| 4\n");
}

TEST(FirmwarePackageTest, EmptyPayloadLoadsAnEmptyTree) {
    TempDir dir;
    std::string path = dir.Write("p", Frame(PACKAGE_MAGIC_PLAIN, {}));
    FirmwarePackage package;
    // The path stands as a quoted program name without arguments, so the package loads from the
    // program's own file. The result must be 1: GetItem(0) is null after a failed load too, so
    // only the return value tells an empty package from a broken one.
    EXPECT_EQ(package.Load(("\"" + path + "\"").c_str()), 1);
    EXPECT_EQ(package.GetItem(0), nullptr);
    EXPECT_EQ(package.GetPayloadLength(), 0u);
}

TEST(FirmwarePackageTest, PlainPayloadIsNeverUnpackedEvenWhenItIsAZlibStream) {
    TempDir dir;
    Bytes stream = Pack(kList);
    std::string path = dir.Write("p", Frame(PACKAGE_MAGIC_PLAIN, stream));
    FirmwarePackage package;
    // The magic word alone decides about unpacking, not what the payload looks like.
    ASSERT_EQ(package.LoadFile(path.c_str()), LoadStatus::kLoaded);
    // Has to hold before the comparison below, which reads stream.size() bytes from the payload.
    ASSERT_EQ(package.GetPayloadLength(), stream.size());
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), package.GetPayload()));
}

TEST(FirmwarePackageTest, LoadingAgainReplacesTheEarlierPackage) {
    TempDir dir;
    std::string first = dir.Write("a", NamedPackage("first"));
    std::string second = dir.Write("b", NamedPackage("second"));
    FirmwarePackage package;
    ASSERT_EQ(package.LoadFile(first.c_str()), LoadStatus::kLoaded);
    ASSERT_EQ(package.LoadFile(second.c_str()), LoadStatus::kLoaded);
    EXPECT_EQ(TopName(package), "second");
    // A failed load also drops what was loaded before: neither the tree nor the payload of
    // "second" may remain.
    EXPECT_EQ(package.LoadFile("/nonexistent"), LoadStatus::kOpenFailed);
    EXPECT_EQ(package.GetItem(0), nullptr);
    EXPECT_EQ(package.GetPayload(), nullptr);
}

}  // namespace
