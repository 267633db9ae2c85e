// Windows implementation of the private file: CreateFileA that opens a link itself instead of
// following it, then the file checked through its handle before anything in it changes.
#include <windows.h>

#include <utility>

#include "platform/os/private_file.h"
#include "platform/os/win32/file_security.h"

namespace qx::os {

namespace {

// The header keeps a descriptor number; a Win32 handle's value fits it (only its low 32 bits
// are significant, also in 64-bit processes).
HANDLE AsHandle(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

// Why the open file may not be written, or "" when it may.
std::string Unfit(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "it is not a regular file";
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return "it is a symbolic link";
    }
    win32::ObjectAccess access;
    if (!win32::ReadObjectAccess(file, &access)) {
        return win32::ErrorText(GetLastError());
    }
    if (!access.ownedByCurrentUser) {
        return "it belongs to another user";
    }
    return "";
}

bool IsFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

PrivateFile::~PrivateFile() {
    Close();
}

PrivateFile::PrivateFile(PrivateFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PrivateFile& PrivateFile::operator=(PrivateFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool PrivateFile::Create(const std::string& path, std::string* error) {
    Close();
    // A pipe, a console or a driver would be connected to by the open itself; a folder cannot
    // be opened for writing.
    if (win32::IsDeviceNamespacePath(path) || IsFolder(path)) {
        *error = "it is not a regular file";
        return false;
    }
    win32::OwnerOnlySecurity security;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE | READ_CONTROL, FILE_SHARE_READ,
                              security.Attributes(), OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = win32::ErrorText(GetLastError());
        return false;
    }
    std::string unfit = Unfit(file);
    // Emptied only once it is known to be the user's own regular file.
    if (unfit.empty() && !SetEndOfFile(file)) {
        unfit = win32::ErrorText(GetLastError());
    }
    if (!unfit.empty()) {
        CloseHandle(file);
        *error = unfit;
        return false;
    }
    fd_ = static_cast<int>(reinterpret_cast<intptr_t>(file));
    return true;
}

bool PrivateFile::Write(const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    while (fd_ >= 0 && length > 0) {
        DWORD chunk = static_cast<DWORD>(length < (1u << 20) ? length : (1u << 20));
        DWORD wrote = 0;
        if (!WriteFile(AsHandle(fd_), bytes, chunk, &wrote, nullptr) || wrote == 0) {
            return false;
        }
        bytes += wrote;
        length -= wrote;
    }
    return fd_ >= 0;
}

void PrivateFile::Close() {
    if (fd_ >= 0) {
        CloseHandle(AsHandle(fd_));
        fd_ = -1;
    }
}

}  // namespace qx::os
