// Files for their owner alone: a secret (a private signing key) made 0600 and read only while
// no one else may read it, and a file a program writes for its user (a trace), never reached
// through a symbolic link, never another user's file nor anything but a regular file.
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

// A file written for its user alone, made with mode 0600.

// Move-only; closes itself. One thread at a time.
class PrivateFile {
  public:
    PrivateFile() = default;
    ~PrivateFile();
    PrivateFile(PrivateFile&& other) noexcept;
    PrivateFile& operator=(PrivateFile&& other) noexcept;
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // Opens path for writing and empties it, making it with mode 0600 when it is missing.
    // Never blocks (a FIFO is refused, not waited on). False with *error saying why ("it is a
    // symbolic link", "it belongs to another user", ...) when path is a symbolic link, is not a
    // regular file, belongs to another user, or cannot be opened; what is there is then left
    // as it was.
    bool Create(const std::string& path, std::string* error);
    // Appends all length bytes (retrying short writes); false when the file takes no more.
    bool Write(const void* data, size_t length);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

  private:
    int fd_ = -1;
};

}  // namespace qx::os
