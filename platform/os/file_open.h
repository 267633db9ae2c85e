// Opening a file to read, for the package loader and the tools: what kind of file a path
// names, and an open that never waits on a FIFO.
#pragma once
#include <cstdio>

namespace qx::os {

enum class FileKind {
    kMissing,  // nothing there, or it cannot be looked at
    kRegular,
    kDirectory,
    kFifo,
    kOther,  // a device, a socket, ...
};

// What path names, following symbolic links. Never blocks.
FileKind KindOfFile(const char* path);

// "is a FIFO", "is a directory", "is not a regular file" (a device, a socket), "does not
// exist"; empty for a regular file.
inline const char* DescribeFileKind(FileKind kind) {
    switch (kind) {
        case FileKind::kRegular:
            return "";
        case FileKind::kMissing:
            return "does not exist";
        case FileKind::kDirectory:
            return "is a directory";
        case FileKind::kFifo:
            return "is a FIFO";
        case FileKind::kOther:
            break;
    }
    return "is not a regular file";
}

// Opens path for reading in binary mode ("rb"), as fopen does, except that it never waits: a
// FIFO, whose open would block until a writer came, is refused (null, errno ENXIO). The stream
// is the caller's to close (fclose). Null with errno set when the open fails.
std::FILE* OpenForReading(const char* path);

}  // namespace qx::os
