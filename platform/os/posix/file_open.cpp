// Linux implementation of opening a file to read: a non-blocking open, checked with fstat, then
// an ordinary blocking stream.
#include "platform/os/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qx::os {

namespace {

FileKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileKind::kRegular;
    }
    if (S_ISDIR(mode)) {
        return FileKind::kDirectory;
    }
    return S_ISFIFO(mode) ? FileKind::kFifo : FileKind::kOther;
}

}  // namespace

FileKind KindOfFile(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 ? KindOfMode(st.st_mode) : FileKind::kMissing;
}

std::FILE* OpenForReading(const char* path) {
    // O_NONBLOCK makes the open of a FIFO return at once instead of waiting for a writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode)) {
        close(fd);
        errno = ENXIO;
        return nullptr;
    }
    // Reads of what is left (a file, a directory, a device) block as fopen's would.
    int flags = fcntl(fd, F_GETFL);
    std::FILE* file =
        flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return file;
}

}  // namespace qx::os
