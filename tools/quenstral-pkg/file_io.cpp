// Whole-file reads and writes for quenstral-pkg; failures throw ToolError naming the path.
#include "tools/quenstral-pkg/file_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/os/file_open.h"
#include "tools/quenstral-pkg/tool_error.h"

namespace {

// Moves whole files between disk and memory and turns failures into ToolErrors that open with a
// path. Reason reads errno, so the reader and the writer clear it before they open, or a value
// left by an earlier call could be given as the cause. WriteFileInPlace builds on WriteWholeFile
// and CopyModeBits, and touches path itself only in its final rename.
std::string Reason() {
    return errno != 0 ? std::strerror(errno) : "I/O error";
}

}  // namespace

void RequireRegularFile(const std::string& path) {
    qx::os::FileKind kind = qx::os::KindOfFile(path.c_str());
    if (kind != qx::os::FileKind::kRegular && kind != qx::os::FileKind::kMissing) {
        throw ToolError(path + ": " + qx::os::DescribeFileKind(kind));
    }
}

Bytes ReadWholeFile(const std::string& path) {
    RequireRegularFile(path);
    errno = 0;
    // The deleter closes the file on a throw as well, and is not called when the open gave null.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(qx::os::OpenForReading(path.c_str()),
                                                         &std::fclose);
    if (file == nullptr) {
        throw ToolError(path + ": cannot open for reading: " + Reason());
    }
    Bytes bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells a complete
    // read from a broken one.
    if (std::ferror(file.get())) {
        throw ToolError(path + ": read failed: " + Reason());
    }
    return bytes;
}

void RequireOtherFile(const std::string& input, const std::string& output) {
    std::error_code ignored;
    // An output that does not exist yet gives false with an error code, which is the usual case
    // and no reason to refuse.
    if (std::filesystem::equivalent(input, output, ignored)) {
        throw ToolError(output + ": is " + input +
                        " itself; writing it would destroy the package "
                        "being read (choose another output)");
    }
}

void WriteWholeFile(const std::string& path, const Bytes& bytes) {
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        throw ToolError(path + ": cannot open for writing: " + Reason());
    }
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    // Checked after close, since buffered bytes may reach the disk only then and a full disk would
    // otherwise go unnoticed.
    if (!file) {
        throw ToolError(path + ": write failed: " + Reason());
    }
}

void CopyModeBits(const std::string& source, const std::string& target) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::perms perms = fs::status(source, error).permissions();
    // When reading the source's mode fails, the target is left alone and the same throw below
    // reports it.
    if (!error) {
        fs::permissions(target, perms, fs::perm_options::replace, error);
    }
    if (error) {
        throw ToolError(target + ": cannot set mode bits of " + source + ": " + error.message());
    }
}

void WriteFileInPlace(const std::string& path, const Bytes& bytes, const std::string& modeFrom) {
    const std::string temporary = path + ".writing";
    std::error_code ignored;
    // What an earlier, interrupted write left (even a link) is never written through.
    std::filesystem::remove(temporary, ignored);
    WriteWholeFile(temporary, bytes);
    try {
        // The bits are set before the rename, so path never shows the new content with other
        // permissions.
        CopyModeBits(modeFrom, temporary);
    } catch (const ToolError&) {
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, ignored);
        throw ToolError(path + ": cannot replace it: " + error.message());
    }
}
