// The signature check of a loaded package over the table of signed packages, and signing a
// record list: what is kept, what is replaced, what is refused.
#include <gtest/gtest.h>

#include "bytes/little_endian.h"
#include "package/payload_signing.h"
#include "package/record_reader.h"
#include "package/signature_locate.h"
#include "tests/package/signed_packages.h"

namespace {

using namespace qx::test;

// Two fresh key pairs per test, of which only trusted_ is in the store. A signature made with
// other_ is therefore one by a key that trust_ does not hold.
class PackageSignatureTest : public ::testing::Test {
  protected:
    // The members are constructed before this body runs, so the key already exists when it is
    // added.
    PackageSignatureTest() { trust_.Add(trusted_.key, "test key"); }

    // Goes through a real file, so framing and loading take part in the check. The load is tested
    // with EXPECT because ASSERT cannot be used in a function that returns a value.
    SignatureCheck CheckFile(const Bytes& file) {
        FirmwarePackage package;
        EXPECT_EQ(package.LoadFile(dir_.Write("case.pkg", file).c_str()), LoadStatus::kLoaded);
        return CheckPackageSignature(package, trust_);
    }

    TestKey trusted_ = TestKey::Make();
    TestKey other_ = TestKey::Make();
    TrustStore trust_;
    TempDir dir_;
};

TEST_F(PackageSignatureTest, EveryCaseOfTheTableGetsItsStatus) {
    for (const SignedCase& c : SignedCases(trusted_, other_)) {
        SCOPED_TRACE(c.name);
        SignatureCheck check = CheckFile(c.file);
        EXPECT_EQ(check.status, c.status) << DescribeSignatureCheck(check);
        EXPECT_NE(DescribeSignatureCheck(check).find(c.fault), std::string::npos)
            << DescribeSignatureCheck(check);
        if (c.status == SignatureStatus::kVerified) {
            EXPECT_EQ(check.keyId, KeyIdOf(trusted_.key));
            // The origin is the label given to trust_.Add in the constructor.
            EXPECT_EQ(check.keyOrigin, "test key");
        }
    }
}

TEST_F(PackageSignatureTest, ATrustedKeyOfTheSameIdIsTriedToo) {
    // An 8-byte id may be shared: a store holding another key under the same id still finds
    // the one that signed.
    TrustStore trust;
    trust.Add(other_.key, "first");
    // The signer is added second, so the origin tells which entry of the store matched.
    trust.Add(trusted_.key, "second");
    Bytes payload = SignedSmallPayload(trusted_);
    SignatureCheck check =
        CheckPayloadSignature(payload.data(), static_cast<uint32_t>(payload.size()), trust);
    EXPECT_EQ(check.status, SignatureStatus::kVerified);
    EXPECT_EQ(check.keyOrigin, "second");
}

TEST_F(PackageSignatureTest, SigningAgainReplacesTheRecordAndKeepsEveryOtherByte) {
    Bytes plain = SmallPayload();
    // The first signature comes from other_, which trust_ does not hold. The verified status at
    // the end can then come only from the new record.
    Bytes once = SignedSmallPayload(other_), twice;
    std::string fault;
    ASSERT_TRUE(SignPayload(once.data(), static_cast<uint32_t>(once.size()), trusted_.secret,
                            trusted_.key, &twice, &fault))
        << fault;
    // One signature record more than the unsigned payload, not two: the old one was taken out.
    ASSERT_EQ(twice.size(), plain.size() + SIGNATURE_RECORD_BYTES);
    // The last four bytes are the end marker, which moves behind the signature record, so the
    // comparison stops before it.
    EXPECT_TRUE(std::equal(plain.begin(), plain.end() - 4, twice.begin()));
    SignatureCheck check =
        CheckPayloadSignature(twice.data(), static_cast<uint32_t>(twice.size()), trust_);
    EXPECT_EQ(check.status, SignatureStatus::kVerified);
}

TEST_F(PackageSignatureTest, SigningDropsBytesAfterTheEndMarkerAndAddsOneWhenMissing) {
    const Bytes plain = SmallPayload();
    const Bytes records(plain.begin(), plain.end() - 4);
    // The same records once without an end marker and once with a marker and text after it. Both
    // must give the same length.
    for (const Bytes& list : {records, Concat({records, EndMarker(), Text("never read")})}) {
        Bytes signedList;
        std::string fault;
        ASSERT_TRUE(SignPayload(list.data(), static_cast<uint32_t>(list.size()), trusted_.secret,
                                trusted_.key, &signedList, &fault));
        // The records, one signature record and a four-byte end marker; the text after the old
        // marker is gone.
        EXPECT_EQ(signedList.size(), records.size() + SIGNATURE_RECORD_BYTES + 4);
        EXPECT_EQ(qx::ReadLe32(signedList.data() + signedList.size() - 4), 0u);
    }
}

TEST_F(PackageSignatureTest, SigningRefusesABrokenListAndAKeyPairThatDoesNotBelong) {
    Bytes broken = SmallPayload();
    // Byte 3 is the top byte of the little-endian size word, so the record claims at least
    // 0x7F000000 bytes, over two billion.
    broken[3] = 0x7F;  // the first record's size runs past the end
    Bytes out;
    std::string fault;
    EXPECT_FALSE(SignPayload(broken.data(), static_cast<uint32_t>(broken.size()), trusted_.secret,
                             trusted_.key, &out, &fault));
    EXPECT_NE(fault.find("record at offset 0"), std::string::npos) << fault;
    // The list is whole this time, so the refusal can come only from pairing the secret of one key
    // with the public key of the other.
    Bytes plain = SmallPayload();
    EXPECT_FALSE(SignPayload(plain.data(), static_cast<uint32_t>(plain.size()), trusted_.secret,
                             other_.key, &out, &fault));
    EXPECT_NE(fault.find("does not belong"), std::string::npos) << fault;
}

TEST_F(PackageSignatureTest, TheRecordIsFoundEvenWhereTheListBeforeItIsBroken) {
    Bytes payload = SignedSmallPayload(trusted_);
    payload[0] ^= 0x80;  // the first group's size word now runs past the end
    SignaturePlacement placement = LocateSignature(payload.data(), payload.size());
    EXPECT_EQ(placement.placement, Placement::kFound);
    // Counted back from the end: the four-byte end marker, then the record of fixed length. This
    // place does not depend on the size words before it, which is why reachedByWalk is false.
    EXPECT_EQ(placement.offset, static_cast<int64_t>(payload.size() - 4 - SIGNATURE_RECORD_BYTES));
    EXPECT_FALSE(placement.reachedByWalk);
    // The record is still found, so a damaged list is reported as a bad signature and not as an
    // unsigned payload.
    EXPECT_EQ(CheckPayloadSignature(payload.data(), payload.size(), trust_).status,
              SignatureStatus::kBadSignature);
}

TEST_F(PackageSignatureTest, AListTooShortForARecordIsUnsigned) {
    // The longest list is one byte short of a signature record and its end marker.
    for (const Bytes& list : {Bytes{}, EndMarker(), Bytes(SIGNATURE_RECORD_BYTES + 3, 0)}) {
        EXPECT_EQ(CheckPayloadSignature(list.data(), list.size(), trust_).status,
                  SignatureStatus::kUnsigned);
    }
}

}  // namespace
