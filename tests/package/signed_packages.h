// A table of signed packages for the tests of every program that checks signatures: one small
// package with both groups, signed, then repacked, attached, changed byte by byte, signed by
// another key, or given a signature record where a signed package cannot have one.
#pragma once
#include <string>
#include <vector>

#include "package/package_signature.h"
#include "tests/package/package_fixture.h"

namespace qx::test {

// A key pair made for a test.
struct TestKey {
    SecretKey secret{};
    PublicKey key{};

    static TestKey Make();
    // The contents of its .key and .pub files.
    std::string PrivateText() const;
    std::string PublicText() const;
};

// What a program does with a package, by its signature check.
enum class Outcome { kTrusted, kRefused, kUnsigned };

struct SignedCase {
    const char* name;
    Bytes file;              // host bytes, if any, then the package
    SignatureStatus status;  // with `trusted` trusted
    const char* fault = "";  // a part of the check's text, for damaged records
};

inline Outcome OutcomeOf(const SignedCase& c) {
    return c.status == SignatureStatus::kVerified   ? Outcome::kTrusted
           : c.status == SignatureStatus::kUnsigned ? Outcome::kUnsigned
                                                    : Outcome::kRefused;
}

// The plain payload of the small package: "Rc" (version 1.20.05, one type-4 image) and "Rx"
// (1.22.04, images of types 1 and 2), then the end marker. No signature.
Bytes SmallPayload();

// The same payload signed by key.
Bytes SignedSmallPayload(const TestKey& key);

// Every case, signed by trusted (or by other, for the unknown key).
std::vector<SignedCase> SignedCases(const TestKey& trusted, const TestKey& other);

}  // namespace qx::test
