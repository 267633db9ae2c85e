// Linux implementation of files that hold a secret: O_EXCL, mode 0600, rename into place.
#include "platform/os/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qx::os {

namespace {

// Creates, replaces and reads small files that only their owner may access. A write first tries to
// create the file exclusively; if it exists and may be replaced, the bytes go into a temporary
// file that is then renamed over it. A read opens the file and judges it through the descriptor
// before taking any content. Failed writes keep the errno of the step that failed, which
// DescribePrivateFileResult turns into text.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The data is forced to disk before success is reported, so Replace does not rename a file
    // whose contents are still only in memory.
    return fsync(fd) == 0;
}

// Reads the size bytes of the open file fd into *text.
bool ReadAll(int fd, size_t size, std::string* text) {
    text->assign(size, '\0');
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, text->data() + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 means the file ended before the size fstat gave, which counts as failure;
        // *text then holds what was read, padded with zero bytes.
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes bytes into the new file fd at path and closes it; removes the file on failure.
PrivateFileResult Fill(int fd, const std::string& path, const std::string& bytes) {
    bool written = WriteAll(fd, bytes);
    int saved = errno;
    // The descriptor is closed on both paths, but close's own error counts only if the writing
    // succeeded; otherwise the earlier errno in saved is the one to report.
    if (close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written) {
        unlink(path.c_str());
        errno = saved;
        return PrivateFileResult::kFailed;
    }
    return PrivateFileResult::kOk;
}

PrivateFileResult Replace(const std::string& path, const std::string& bytes) {
    // The temporary file lies beside the target, hence on the same file system, as rename
    // requires. Readers of path see either the old file or the complete new one.
    std::string temporary = path + ".new-XXXXXX";
    // mkstemp makes the file with mode 0600 and O_EXCL.
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return PrivateFileResult::kFailed;
    }
    PrivateFileResult result = Fill(fd, temporary, bytes);
    if (result == PrivateFileResult::kOk && rename(temporary.c_str(), path.c_str()) != 0) {
        int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
        return PrivateFileResult::kFailed;
    }
    return result;
}

}  // namespace

PrivateFileResult WritePrivateFile(const std::string& path, const std::string& bytes,
                                   bool replace) {
    // O_EXCL makes the existence check and the creation one step, and it also refuses a symbolic
    // link at path, so an existing file is not opened or truncated here.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0 && errno == EEXIST) {
        return replace ? Replace(path, bytes) : PrivateFileResult::kExists;
    }
    if (fd < 0) {
        return PrivateFileResult::kFailed;
    }
    return Fill(fd, path, bytes);
}

PrivateFileResult ReadPrivateFile(const std::string& path, size_t maxBytes, std::string* text) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so that the S_ISREG check
    // below can turn it down.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return errno == ENOENT ? PrivateFileResult::kMissing : PrivateFileResult::kFailed;
    }
    struct stat st {};
    PrivateFileResult result = PrivateFileResult::kOk;
    if (fstat(fd, &st) != 0) {
        result = PrivateFileResult::kFailed;
    } else if (!S_ISREG(st.st_mode)) {
        result = PrivateFileResult::kNotRegular;
    } else if ((st.st_mode & 077) != 0) {
        // Any permission bit for group or others is enough: 0640 & 077 is 040, so the file is
        // refused, while 0600 & 077 is 0.
        result = PrivateFileResult::kOpenToOthers;
    } else if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        // A file of exactly maxBytes passes. The size is checked before ReadAll, which allocates
        // that many bytes at once.
        result = PrivateFileResult::kTooLarge;
    } else if (!ReadAll(fd, static_cast<size_t>(st.st_size), text)) {
        result = PrivateFileResult::kFailed;
    }
    close(fd);
    return result;
}

std::string DescribePrivateFileResult(const std::string& path, PrivateFileResult result) {
    switch (result) {
        case PrivateFileResult::kOk:
            return path + ": done";
        case PrivateFileResult::kExists:
            return path + ": exists; --force replaces it";
        case PrivateFileResult::kMissing:
            return path + ": does not exist";
        case PrivateFileResult::kNotRegular:
            return path + ": is not a regular file";
        case PrivateFileResult::kOpenToOthers:
            return path + ": group or others may read it (chmod 600 it)";
        case PrivateFileResult::kTooLarge:
            return path + ": is too large for a key file";
        case PrivateFileResult::kFailed:
            break;
    }
    // Reads errno as it is now, so call this straight after the operation that failed, before
    // another call can change it.
    return path + ": " + (errno != 0 ? std::strerror(errno) : "I/O error");
}

}  // namespace qx::os
