// Opening and reading small regular files with CreateFileA and ReadFile.
#include "platform/os/win32/file_reading.h"

#include <utility>

#include "platform/os/win32/file_security.h"

namespace qx::os::win32 {

ScopedHandle& ScopedHandle::operator=(ScopedHandle&& other) noexcept {
    // Without this check, moving a handle onto itself would close it.
    if (this != &other) {
        Reset();
        handle_ = other.Release();
    }
    return *this;
}

HANDLE ScopedHandle::Release() {
    // Gives up ownership without closing, so the caller must now close the handle.
    return std::exchange(handle_, INVALID_HANDLE_VALUE);
}

void ScopedHandle::Reset() {
    if (IsValid()) {
        CloseHandle(handle_);
    }
    // Forgetting the closed value makes a second Reset, or the destructor after it, do nothing.
    handle_ = INVALID_HANDLE_VALUE;
}

OpenOutcome OpenRegularFile(const std::string& path, ScopedHandle* out) {
    // Decided from the text alone, before any system call could touch a pipe or a device.
    if (IsDeviceNamespacePath(path)) {
        return OpenOutcome::kNotRegular;
    }
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? OpenOutcome::kMissing
                   : OpenOutcome::kFailed;
    }
    // CreateFileA without FILE_FLAG_BACKUP_SEMANTICS fails on a folder, which would then be
    // reported as kFailed instead of kNotRegular.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return OpenOutcome::kNotRegular;
    }
    ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ | READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        // The file can vanish between the attribute query and the open, so missing is checked for
        // again.
        return GetLastError() == ERROR_FILE_NOT_FOUND ? OpenOutcome::kMissing
                                                      : OpenOutcome::kFailed;
    }
    // A reserved name (NUL, CON, COM1) opens a device, not a file.
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
        return OpenOutcome::kNotRegular;
    }
    *out = std::move(file);
    return OpenOutcome::kOpen;
}

ReadOutcome ReadWholeFile(HANDLE file, size_t maxBytes, std::string* text) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        return ReadOutcome::kFailed;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        return ReadOutcome::kTooLarge;
    }
    text->clear();
    char chunk[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            return ReadOutcome::kFailed;
        }
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) {
            return ReadOutcome::kRead;
        }
        // The size checked above can be outdated if the file grows. With maxBytes 5000, chunks of
        // 4096 and 904 bytes fit exactly; 905 in the second would make 5001, so the result is
        // kTooLarge and *text keeps the first 4096.
        if (text->size() + got > maxBytes) {
            return ReadOutcome::kTooLarge;
        }
        text->append(chunk, got);
    }
}

}  // namespace qx::os::win32
