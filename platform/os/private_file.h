// Files that hold a secret (a private signing key): made for their owner alone, and read only
// while no one else may read them.
#pragma once
#include <cstddef>
#include <string>

namespace qx::os {

enum class PrivateFileResult {
    kOk,
    kExists,        // a write found the file there and was not asked to replace it
    kMissing,       // a read found no such file
    kNotRegular,    // not a regular file
    kOpenToOthers,  // group or others may read or write it (mode bits 077)
    kTooLarge,      // larger than the caller allows
    kFailed,        // any other failure; errno tells
};

// Writes bytes to a new file at path that only its owner may read or write (mode 0600), made
// with O_EXCL, so no one else can have it open. An existing path gives kExists, unless
// replace: the bytes then go to a new file beside it, which is renamed over it, so an
// interrupted write leaves the old file whole. A file that fails part-way is removed.
PrivateFileResult WritePrivateFile(const std::string& path, const std::string& bytes, bool replace);

// Reads the regular file at path, of at most maxBytes, into *text, only when none of its mode
// bits 077 are set. Never blocks on a pipe.
PrivateFileResult ReadPrivateFile(const std::string& path, size_t maxBytes, std::string* text);

// "path: what is wrong", for a result other than kOk.
std::string DescribePrivateFileResult(const std::string& path, PrivateFileResult result);

}  // namespace qx::os
