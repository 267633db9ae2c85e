// Whole-file reads and writes for quenstral-pkg; failures throw ToolError naming the path.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Throws, naming what it is ("is a FIFO", "is a directory"), when path names anything but a
// regular file (or nothing at all, which the open then reports).
void RequireRegularFile(const std::string& path);

// The whole regular file at path; never waits on a FIFO.
Bytes ReadWholeFile(const std::string& path);

// Throws when output names the very file input is (the same file, under any name), which
// writing output would destroy while it is the one being read.
void RequireOtherFile(const std::string& input, const std::string& output);

// Writes bytes to path, replacing it.
void WriteWholeFile(const std::string& path, const Bytes& bytes);

// Writes bytes to path through a new file beside it, given the permission bits of modeFrom
// and then renamed over path, so an interrupted write never leaves path cut short.
void WriteFileInPlace(const std::string& path, const Bytes& bytes, const std::string& modeFrom);

// Gives target the permission bits of source.
void CopyModeBits(const std::string& source, const std::string& target);
