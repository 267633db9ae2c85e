// Linux implementation of the private file: open(2) with O_NOFOLLOW and O_NONBLOCK, then the
// file checked through its descriptor before anything in it changes.
#include "platform/os/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace qx::os {

namespace {

// Why the file at fd may not be written, or "" when it may.
std::string Unfit(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return "it is not a regular file";
    }
    if (st.st_uid != geteuid()) {
        return "it belongs to another user";
    }
    return "";
}

std::string OpenFailure(int error) {
    if (error == ELOOP) {
        return "it is a symbolic link";
    }
    if (error == ENXIO) {
        return "it is not a regular file";  // a FIFO nobody reads
    }
    return std::strerror(error);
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
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = OpenFailure(errno);
        return false;
    }
    std::string unfit = Unfit(fd);
    // Emptied only once it is known to be the user's own regular file.
    if (unfit.empty() && (fcntl(fd, F_SETFL, 0) != 0 || ftruncate(fd, 0) != 0)) {
        unfit = std::strerror(errno);
    }
    if (!unfit.empty()) {
        close(fd);
        *error = unfit;
        return false;
    }
    fd_ = fd;
    return true;
}

bool PrivateFile::Write(const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    while (fd_ >= 0 && length > 0) {
        ssize_t wrote = write(fd_, bytes, length);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        bytes += wrote;
        length -= static_cast<size_t>(wrote);
    }
    return fd_ >= 0;
}

void PrivateFile::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

}  // namespace qx::os
