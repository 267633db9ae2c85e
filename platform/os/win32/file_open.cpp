// Windows implementation of opening a file to read: the C library's stat and fopen. A Windows
// file system holds no FIFOs, so nothing there can block an open.
#include "platform/os/file_open.h"

#include <sys/stat.h>

namespace qx::os {

FileKind KindOfFile(const char* path) {
    struct _stat64 st {};
    if (_stat64(path, &st) != 0) {
        return FileKind::kMissing;
    }
    if ((st.st_mode & _S_IFMT) == _S_IFREG) {
        return FileKind::kRegular;
    }
    return (st.st_mode & _S_IFMT) == _S_IFDIR ? FileKind::kDirectory : FileKind::kOther;
}

std::FILE* OpenForReading(const char* path) {
    return std::fopen(path, "rb");
}

}  // namespace qx::os
