// Reading a small regular file on Windows: opened without connecting to a pipe or a device,
// checked to be a plain file, then read whole up to a limit.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

namespace qx::os::win32 {

// A handle closed on destruction. Move-only.
class ScopedHandle {
  public:
    ScopedHandle() = default;
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() { Reset(); }
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept;
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    HANDLE Get() const { return handle_; }
    bool IsValid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Release();
    void Reset();

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

enum class OpenOutcome { kOpen, kMissing, kNotRegular, kFailed };

// Opens path for reading (with READ_CONTROL, so its descriptor can be read). A folder, a path
// in the device namespace and anything that is not a disk file is kNotRegular; GetLastError
// tells why on kFailed.
OpenOutcome OpenRegularFile(const std::string& path, ScopedHandle* out);

enum class ReadOutcome { kRead, kTooLarge, kFailed };

// Reads the open file to its end into *text, at most maxBytes (also when it grows meanwhile).
ReadOutcome ReadWholeFile(HANDLE file, size_t maxBytes, std::string* text);

}  // namespace qx::os::win32
