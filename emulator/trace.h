// The emulator's trace: one record for every open, close, transfer, device control, reset and
// cancel, kept in memory and written to a file as one JSON object a line.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/private_file.h"

namespace qx::emu {

struct TraceRecord {
    uint32_t ms = 0;                 // since the emulator started
    std::string handle;              // "control", "PIPE00", "PIPE01" (or the pipe name asked)
    std::string op;                  // open, close, write, read, control, reset, cancel
    std::optional<uint32_t> code;    // device controls and resets
    std::optional<uint32_t> length;  // bytes asked or offered
    std::optional<uint32_t> count;   // bytes moved
    std::optional<uint32_t> status;
    std::string hex;  // the first 64 bytes moved, as hex
    std::string md5;  // of all bytes moved (empty when no bytes moved)
};

// The record as one JSON object, without a line end.
std::string TraceLine(const TraceRecord& record);
// Parses one line back; false when it is not a trace record.
bool ParseTraceLine(const std::string& line, TraceRecord* out);

class TraceLog {
  public:
    // Opens path, emptied (a new file is made with mode 0600); an empty path keeps the records
    // in memory only. A symbolic link, anything but a regular file and another user's file are
    // refused and left as they are.
    bool Open(const std::string& path, std::string* error);
    // Whether Records() keeps what is added (it does by default); the file gets every record.
    void KeepRecords(bool keep);
    // Whether a record added now goes anywhere, so callers can skip making one.
    bool Wanted() const;
    void Add(const TraceRecord& record);
    std::vector<TraceRecord> Records() const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    qx::os::PrivateFile file_;
    std::vector<TraceRecord> records_;
    bool keep_ = true;
};

}  // namespace qx::emu
