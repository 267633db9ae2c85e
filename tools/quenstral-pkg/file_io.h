// Whole-file reads and writes for quenstral-pkg; failures throw ToolError naming the path.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes ReadWholeFile(const std::string& path);

// Writes bytes to path, replacing it.
void WriteWholeFile(const std::string& path, const Bytes& bytes);

// Gives target the permission bits of source.
void CopyModeBits(const std::string& source, const std::string& target);
