// The program a user runs carries the shipped package: quenstral-upgrade as built, read the
// way the utility reads its own file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "package/firmware_catalogue.h"
#include "package/firmware_package.h"

namespace {

TEST(ShippedUtilityTest, ExecutableCarriesTheShippedPackage) {
    FirmwarePackage package;
    ASSERT_EQ(package.LoadFile(QX_UPGRADE_EXECUTABLE), LoadStatus::kLoaded);
    FirmwareCatalogue catalogue;
    ScanPackage(package, &catalogue);
    ASSERT_NE(catalogue.receiverGroup, nullptr);
    ASSERT_NE(catalogue.remoteGroup, nullptr);
    EXPECT_EQ(catalogue.receiverVersion.Text(), "1.22.04");
    EXPECT_EQ(catalogue.remoteVersion.Text(), "1.20.05");
}

TEST(ShippedUtilityTest, ExecutableStillStartsAsAProgram) {
    std::ifstream in(QX_UPGRADE_EXECUTABLE, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_EQ(head,
              "\x7F"
              "ELF");
}

TEST(ShippedUtilityTest, LoadingFromTheProgramsOwnCommandLineFindsBothGroups) {
    ResetFirmware();
    EXPECT_EQ(LoadFirmware("\"" QX_UPGRADE_EXECUTABLE "\""), 0);
    ResetFirmware();
}

}  // namespace
