// The catalogue's classification of top-level items, LoadFirmware, and the version rule.
#include "package/firmware_catalogue.h"

#include <gtest/gtest.h>

#include "tests/package/package_fixture.h"

namespace {

using namespace qx::test;

// The version word reads as 9.09.09, which no case expects. If a group's version were taken from
// its first image instead of from the group itself, the comparison would show it.
Bytes Image(uint32_t type) {
    return Record(type, 0x09090900, "img", "", Text("data"));
}

// One package list and what the scan must make of it. A kind that is not found is written as an
// empty name with version "0.00.00", the values an untouched catalogue gives.
struct ScanCase {
    const char* name;
    Bytes list;
    const char* receiver;  // name of the receiver group; empty for none
    const char* receiverVersion;
    const char* remote;
    const char* remoteVersion;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScanCase. Failures then show the case's name instead of a dump of its bytes.
void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanPackageTest : public ::testing::TestWithParam<ScanCase> {
  protected:
    // LoadFirmware fills a global catalogue, so it is reset on both sides of each case to keep one
    // case's groups out of the next test.
    void SetUp() override { ResetFirmware(); }
    void TearDown() override { ResetFirmware(); }
};

TEST_P(ScanPackageTest, ClassifiesTopLevelItemsByTheirFirstItem) {
    const ScanCase& c = GetParam();
    TempDir dir;
    std::string path = dir.Write("p", Frame(PACKAGE_MAGIC_PLAIN, c.list));
    // The quoted "own" takes the place of the program name, so the loader uses the path after it.
    int result = LoadFirmware(("\"own\" " + path).c_str());
    const FirmwareCatalogue& catalogue = g_firmwareCatalogue;
    // Turns a null group into "", so that a missing group can be compared with the case's empty
    // name.
    auto name = [](const PackageItem* item) { return item ? item->GetName() : ""; };
    EXPECT_STREQ(name(catalogue.receiverGroup), c.receiver);
    EXPECT_STREQ(name(catalogue.remoteGroup), c.remote);
    EXPECT_EQ(catalogue.receiverVersion.Text(), c.receiverVersion);
    EXPECT_EQ(catalogue.remoteVersion.Text(), c.remoteVersion);
    // 0 means both groups were found. One group alone gives 1, just as a file without a package
    // does.
    EXPECT_EQ(result, c.receiver[0] != '\0' && c.remote[0] != '\0' ? 0 : 1);
}

// One byte each for major, minor and build from the top: 0x01, 0x16 = 22, 0x04.
const uint32_t v1_22_04 = 0x01160400;
const uint32_t v1_20_05 = 0x011405FF;  // the unused low byte changes nothing

// Only a group's first item decides: type 1 makes it the receiver's, types 3 to 6 the remote
// control's. Type 2 in front of type 1 therefore leaves the group unclassified, and so does a
// nested group, since the scan does not look inside it. 0x110 + 1 has the low byte of type 1, so
// the whole type word has to be compared. When a kind occurs twice, the later group replaces both
// the pointer and the version.
INSTANTIATE_TEST_SUITE_P(
    Packages, ScanPackageTest,
    ::testing::Values(
        ScanCase{"BothGroups",
                 Concat({Group("Rc", v1_20_05, Image(4)),
                         Group("Rx", v1_22_04, Concat({Image(1), Image(2)})), EndMarker()}),
                 "Rx", "1.22.04", "Rc", "1.20.05"},
        ScanCase{"ReceiverOnly", Group("Rx", v1_22_04, Image(1)), "Rx", "1.22.04", "", "0.00.00"},
        ScanCase{"RemoteOnly", Group("Rc", v1_20_05, Image(3)), "", "0.00.00", "Rc", "1.20.05"},
        ScanCase{"ReceiverGroupStartingWithMainFirmwareIsNotRecognised",
                 Concat({Group("Rx", v1_22_04, Concat({Image(2), Image(1)})),
                         Group("Rc", v1_20_05, Image(6))}),
                 "", "0.00.00", "Rc", "1.20.05"},
        ScanCase{"TypeFiveIsRemote", Group("Rc", v1_20_05, Image(5)), "", "0.00.00", "Rc",
                 "1.20.05"},
        ScanCase{"EmptyGroupIsSkipped",
                 Concat({Group("Empty", v1_22_04, {}), Group("Rc", v1_20_05, Image(4))}), "",
                 "0.00.00", "Rc", "1.20.05"},
        ScanCase{"LaterGroupOfAKindWins",
                 Concat({Group("Rx1", 0x01000000, Image(1)), Group("Rc", v1_20_05, Image(4)),
                         Group("Rx2", 0x02000000, Image(1))}),
                 "Rx2", "2.00.00", "Rc", "1.20.05"},
        ScanCase{"TopLevelImagesClassifyThemselves",
                 Concat({Record(1, v1_22_04, "boot", "", {}), Record(4, v1_20_05, "rc", "", {})}),
                 "boot", "1.22.04", "rc", "1.20.05"},
        ScanCase{"GroupStartingWithGroupIsNotClassified",
                 Concat({Group("Outer", v1_22_04, Group("Inner", 0, Image(1))),
                         Group("Rc", v1_20_05, Image(4))}),
                 "", "0.00.00", "Rc", "1.20.05"},
        ScanCase{"OtherTypesAreCarriedButNotClassified",
                 Concat({Image(0), Image(7), Group("X", 1, Image(0x110 + 1))}), "", "0.00.00", "",
                 "0.00.00"},
        ScanCase{"NoPackage", Text("not a package"), "", "0.00.00", "", "0.00.00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanPackageTest, DoesNotClearTheCatalogueFirst) {
    FirmwarePackage empty;
    PackageItem marker;
    FirmwareCatalogue catalogue;
    // An empty package offers nothing to overwrite the marker with, so it survives only if
    // ScanPackage does not clear first. Whoever scans again into a used catalogue has to clear it.
    catalogue.receiverGroup = &marker;
    ScanPackage(empty, &catalogue);
    EXPECT_EQ(catalogue.receiverGroup, &marker);
}

TEST(LoadFirmwareTest, ReloadingLeavesNoPointerIntoTheOldTree) {
    TempDir dir;
    std::string both = dir.Write(
        "both",
        Frame(PACKAGE_MAGIC_PLAIN, Concat({Group("Rc", 0, Image(4)), Group("Rx", 0, Image(1))})));
    // Must succeed before going on: without pointers set here, the null checks below would pass
    // without proving anything.
    ASSERT_EQ(LoadFirmware(("x " + both).c_str()), 0);
    // The failed load drops the old tree, so both pointers have to be cleared even though no new
    // package takes its place.
    EXPECT_EQ(LoadFirmware("x /nonexistent"), 1);
    EXPECT_EQ(g_firmwareCatalogue.receiverGroup, nullptr);
    EXPECT_EQ(g_firmwareCatalogue.remoteGroup, nullptr);
    ResetFirmware();
}

// The low byte is ignored: 0x01160400 and 0x011604FF are the same version. Text pads minor and
// build to at least two digits, so 4 becomes "04" and 255 stays as it is.
TEST(FirmwareVersionTest, DecodesTheVersionWordAndWritesItsText) {
    struct {
        uint32_t word;
        uint16_t major, minor, build;
        const char* text;
    } cases[] = {{0x01160400, 1, 22, 4, "1.22.04"},
                 {0x011604FF, 1, 22, 4, "1.22.04"},
                 {0x01140500, 1, 20, 5, "1.20.05"},
                 {0x00000000, 0, 0, 0, "0.00.00"},
                 {0xFFFFFFFF, 255, 255, 255, "255.255.255"}};
    for (const auto& c : cases) {
        FirmwareVersion v = FirmwareVersion::FromVersionWord(c.word);
        EXPECT_EQ(v, (FirmwareVersion{c.major, c.minor, c.build})) << c.text;
        EXPECT_EQ(v.Text(), c.text);
    }
    // The fields are wider than the bytes of a version word, so values above 255 must be printed
    // in full.
    EXPECT_EQ((FirmwareVersion{1, 300, 1000}).Text(), "1.300.1000");
}

// The first field that differs decides, and equal versions are not newer. The pair 1.255.255 and
// 1.300.0 needs the full width: cut to a byte, 300 would become 44 and the answer would flip.
TEST(IsNewerThanTest, ComparesMajorThenMinorThenBuild) {
    struct {
        FirmwareVersion package, device;
        bool newer;
    } cases[] = {
        {{1, 22, 4}, {1, 22, 4}, false},      {{1, 22, 4}, {1, 22, 3}, true},
        {{1, 22, 4}, {1, 21, 99}, true},      {{1, 22, 4}, {1, 23, 0}, false},
        {{2, 0, 0}, {1, 255, 255}, true},     {{1, 255, 255}, {1, 300, 0}, false},
        {{1, 22, 4}, {0, 0, 0}, true},        {{0, 0, 0}, {0, 0, 0}, false},
        {{1, 0, 5}, {0, 65535, 65535}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNewerThan(c.package, c.device), c.newer)
            << c.package.Text() << " vs " << c.device.Text();
    }
}

TEST(IsRemoteControlDetectedTest, MajorAndMinorZeroMeansNone) {
    EXPECT_FALSE(IsRemoteControlDetected({0, 0, 0}));
    // A build number alone does not count as a remote control.
    EXPECT_FALSE(IsRemoteControlDetected({0, 0, 7}));
    EXPECT_TRUE(IsRemoteControlDetected({0, 1, 0}));
    EXPECT_TRUE(IsRemoteControlDetected({1, 0, 0}));
}

}  // namespace
