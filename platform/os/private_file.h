// A file a program writes for its user alone (a trace): never reached through a symbolic link,
// never another user's file nor anything but a regular file, and made with mode 0600.
#pragma once
#include <cstddef>
#include <string>

namespace qx::os {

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
