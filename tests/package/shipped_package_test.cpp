// The shipped package as built from firmware/shipped.json: framing, every record of its
// table, the headers of its generated images, its catalogue, and its signature.
#include <gtest/gtest.h>

#include <algorithm>

#include "bytes/little_endian.h"
#include "firmware/build_key.h"
#include "package/firmware_catalogue.h"
#include "package/image_header.h"
#include "package/package_signature.h"
#include "package/record_reader.h"
#include "tests/package/package_fixture.h"

namespace {

using namespace qx::test;

class ShippedPackageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // LoadFirmware fills the global catalogue, so it is cleared before and after each test to
        // keep one from seeing another's groups.
        ResetFirmware();
        ASSERT_EQ(package_.LoadFile(QX_SHIPPED_PACKAGE), LoadStatus::kLoaded);
    }
    // The package as the system defines it, before the build signs it.
    void LoadUnsigned() { ASSERT_EQ(package_.LoadFile(QX_UNSIGNED_PACKAGE), LoadStatus::kLoaded); }
    void TearDown() override { ResetFirmware(); }

    int64_t OffsetOf(const PackageItem* item) const {
        // An item's name points into the payload, 12 bytes after the record's start (size, type,
        // version). The item must belong to the payload that package_ holds now, or the
        // subtraction has no meaning.
        return reinterpret_cast<const uint8_t*>(item->GetName()) - 12 - package_.GetPayload();
    }

    FirmwarePackage package_;
};

TEST_F(ShippedPackageTest, IsAPlainPackageOfTheShippedSize) {
    LoadUnsigned();
    const PackageFraming& framing = package_.GetFraming();
    // The payload's 1510647 bytes and 16 more: magic and length before it, and both again after
    // it.
    EXPECT_EQ(framing.fileSize, 1510663);
    EXPECT_EQ(framing.headerOffset, 0);
    EXPECT_EQ(framing.headerMagic, PACKAGE_MAGIC_PLAIN);
    EXPECT_EQ(framing.trailerMagic, PACKAGE_MAGIC_PLAIN);
    EXPECT_EQ(framing.headerLength, 1510647u);
    EXPECT_EQ(framing.trailerLength, 1510647u);
    ASSERT_EQ(package_.GetPayloadLength(), 1510647u);
    // The top-level end marker is the payload's last four bytes.
    EXPECT_EQ(qx::ReadLe32(package_.GetPayload() + 1510643), 0u);
}

TEST_F(ShippedPackageTest, HoldsEveryRecordOfTheTable) {
    LoadUnsigned();
    struct Row {
        int64_t offset;
        int depth;
        uint32_t size, type, version;
        const char* name;
        const char* description;
        int32_t dataLength;
    } rows[] = {
        {0, 0, 65607, 272, 0x01140500, "QX Remote control", "", 65580},
        {31, 1, 65576, 4, 0x00000000, "Remote firmware", "userQXv01_20_05", 65536},
        {65611, 0, 1445028, 272, 0x01160400, "QX Receiver", "", 1445007},
        {65636, 1, 25883, 1, 0x01000300, "QX booter", "v1.00.03", 25856},
        {91523, 1, 1419116, 2, 0x01160400, "QX main firmware", "v1.22.04", 1419082},
    };
    // Each group is followed by its children, which is the order of the records in the file and of
    // the rows.
    std::vector<std::pair<const PackageItem*, int>> items;
    for (const PackageItem* top = package_.GetItem(0); top != nullptr; top = top->GetNext()) {
        items.emplace_back(top, 0);
        for (const PackageItem* in = top->GetChild(); in != nullptr; in = in->GetNext()) {
            items.emplace_back(in, 1);
        }
    }
    // Must be an ASSERT: the loop below indexes rows by the item's number and would run past the
    // table if there were more items.
    ASSERT_EQ(items.size(), std::size(rows));
    for (size_t i = 0; i < items.size(); ++i) {
        const Row& row = rows[i];
        const PackageItem* item = items[i].first;
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OffsetOf(item), row.offset);
        EXPECT_EQ(items[i].second, row.depth);
        EXPECT_EQ(qx::ReadLe32(package_.GetPayload() + row.offset), row.size);
        EXPECT_EQ(item->GetType(), row.type);
        EXPECT_EQ(item->GetVersion(), row.version);
        EXPECT_STREQ(item->GetName(), row.name);
        EXPECT_STREQ(item->GetDescription(), row.description);
        EXPECT_EQ(item->GetDataLength(), row.dataLength);
        EXPECT_EQ(item->GetTag(), 0);
    }
}

TEST_F(ShippedPackageTest, ImagesCarryTheVersionTheyReallyAre) {
    struct {
        const char* path[2];
        // The remote's record has version 0 in the table above, while its image header says
        // 0x01140500. The test therefore reads the header inside the data and not the record's
        // version.
        uint32_t version, type, length;
    } images[] = {{{"QX Remote control", "Remote firmware"}, 0x01140500, 4, 65536},
                  {{"QX Receiver", "QX booter"}, 0x01000300, 1, 25856},
                  {{"QX Receiver", "QX main firmware"}, 0x01160400, 2, 1419082}};
    for (const auto& image : images) {
        const PackageItem* group = package_.GetItem(0);
        // Wrapped in std::string to compare the texts; two char pointers would be compared by
        // address.
        while (group != nullptr && std::string(group->GetName()) != image.path[0]) {
            group = group->GetNext();
        }
        ASSERT_NE(group, nullptr);
        const PackageItem* item = group->GetChild();
        while (item != nullptr && std::string(item->GetName()) != image.path[1]) {
            item = item->GetNext();
        }
        ASSERT_NE(item, nullptr) << image.path[1];
        // The header stands at the start of the item's data. Its length word equals the record's
        // data length, so it counts the header too.
        const uint8_t* data = item->GetData();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 4), "QXFW");
        EXPECT_EQ(qx::ReadLe32(data + IMAGE_HEADER_VERSION_OFFSET), image.version);
        EXPECT_EQ(qx::ReadLe32(data + IMAGE_HEADER_TYPE_OFFSET), image.type);
        EXPECT_EQ(qx::ReadLe32(data + IMAGE_HEADER_LENGTH_OFFSET), image.length);
    }
}

TEST_F(ShippedPackageTest, AttachedToTheProgramItIsFoundInTheProgramsOwnFile) {
    TempDir dir;
    // The literal is split after \x7F because a hex escape takes every hex digit that follows, and
    // the E would become part of it.
    std::string host = dir.Write("quenstral-upgrade", Concat({Text("\x7F"
                                                                   "ELF host program bytes"),
                                                              ReadFile(QX_SHIPPED_PACKAGE)}));
    // The program's path as a command line may give it: in quotes, bare, and with blanks after it.
    // Each must lead to the same file.
    for (std::string line : {"\"" + host + "\"", host, host + "  "}) {
        ASSERT_EQ(LoadFirmware(line.c_str()), 0) << line;
        EXPECT_STREQ(g_firmwareCatalogue.receiverGroup->GetName(), "QX Receiver");
        EXPECT_STREQ(g_firmwareCatalogue.remoteGroup->GetName(), "QX Remote control");
        // From 0x01160400: the bytes 01, 16 and 04 in hex are 1, 22 and 04. The remote's
        // 0x01140500 gives 1.20.05 the same way.
        EXPECT_EQ(g_firmwareCatalogue.receiverVersion.Text(), "1.22.04");
        EXPECT_EQ(g_firmwareCatalogue.remoteVersion.Text(), "1.20.05");
    }
}

TEST_F(ShippedPackageTest, IsSignedByTheBuildKeyRightBeforeItsEndMarker) {
    FirmwarePackage plain;
    ASSERT_EQ(plain.LoadFile(QX_UNSIGNED_PACKAGE), LoadStatus::kLoaded);
    // The system's payload without its end marker, the signature record, the end marker.
    const uint32_t signedBytes = plain.GetPayloadLength() - 4;
    ASSERT_EQ(package_.GetPayloadLength(), signedBytes + SIGNATURE_RECORD_BYTES + 4);
    EXPECT_TRUE(
        std::equal(plain.GetPayload(), plain.GetPayload() + signedBytes, package_.GetPayload()));
    // Four bytes past the record's start, because the size word comes before the type.
    EXPECT_EQ(qx::ReadLe32(package_.GetPayload() + signedBytes + 4), ITEM_TYPE_SIGNATURE);
    TrustStore trust;
    // The build key is the only one in this store, so a verified status means that it made the
    // signature.
    ASSERT_TRUE(trust.Add(BuildPublicKey(), "built in"));
    SignatureCheck check = CheckPackageSignature(package_, trust);
    EXPECT_EQ(check.status, SignatureStatus::kVerified) << DescribeSignatureCheck(check);
    EXPECT_EQ(check.recordOffset, signedBytes);
    EXPECT_EQ(check.keyId, KeyIdOf(BuildPublicKey()));
}

}  // namespace
