// Whole-file reads and writes for quenstral-pkg; failures throw ToolError naming the path.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Throws when path names a directory, which would otherwise read as a file without bytes.
void RequireNotDirectory(const std::string& path);

Bytes ReadWholeFile(const std::string& path);

// Writes bytes to path, replacing it.
void WriteWholeFile(const std::string& path, const Bytes& bytes);

// Writes bytes to path through a new file beside it, given the permission bits of modeFrom
// and then renamed over path, so an interrupted write never leaves path cut short.
void WriteFileInPlace(const std::string& path, const Bytes& bytes, const std::string& modeFrom);

// Gives target the permission bits of source.
void CopyModeBits(const std::string& source, const std::string& target);
