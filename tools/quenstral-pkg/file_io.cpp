// Whole-file reads and writes for quenstral-pkg; failures throw ToolError naming the path.
#include "tools/quenstral-pkg/file_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/quenstral-pkg/tool_error.h"

namespace {

std::string Reason() {
    return errno != 0 ? std::strerror(errno) : "I/O error";
}

}  // namespace

void RequireNotDirectory(const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        throw ToolError(path + ": is a directory, not a file");
    }
}

Bytes ReadWholeFile(const std::string& path) {
    RequireNotDirectory(path);
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ToolError(path + ": cannot open for reading: " + Reason());
    }
    Bytes bytes;
    // The stream library reports some read errors by throwing; either way the path is named.
    try {
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        throw ToolError(path + ": read failed: " + Reason());
    }
    if (file.bad()) {
        throw ToolError(path + ": read failed: " + Reason());
    }
    return bytes;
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
    if (!file) {
        throw ToolError(path + ": write failed: " + Reason());
    }
}

void CopyModeBits(const std::string& source, const std::string& target) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::perms perms = fs::status(source, error).permissions();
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
