// Trace records as JSON lines, and the log that keeps and writes them.
#include "emulator/trace.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace qx::emu {

namespace {

using nlohmann::json;

void PutOptional(json* object, const char* key, const std::optional<uint32_t>& value) {
    if (value) {
        (*object)[key] = *value;
    }
}

// A 32-bit field: a whole, non-negative number that fits, never a float cast out of range.
uint32_t GetWord(const json& value) {
    if (!value.is_number_unsigned() || value.get<uint64_t>() > UINT32_MAX) {
        throw std::out_of_range("not a 32-bit unsigned number");
    }
    return static_cast<uint32_t>(value.get<uint64_t>());
}

std::optional<uint32_t> GetOptional(const json& object, const char* key) {
    if (!object.contains(key)) {
        return std::nullopt;
    }
    return GetWord(object.at(key));
}

// Transfers carry their bytes' hex and digest, even when no byte moved.
bool IsTransfer(const std::string& op) {
    return op == "write" || op == "read" || op == "control";
}

}  // namespace

std::string TraceLine(const TraceRecord& record) {
    json line = {{"ms", record.ms}, {"handle", record.handle}, {"op", record.op}};
    PutOptional(&line, "code", record.code);
    PutOptional(&line, "length", record.length);
    PutOptional(&line, "count", record.count);
    PutOptional(&line, "status", record.status);
    if (IsTransfer(record.op)) {
        line["hex"] = record.hex;
        line["md5"] = record.md5;
    }
    return line.dump();
}

bool ParseTraceLine(const std::string& text, TraceRecord* out) {
    try {
        json line = json::parse(text);
        TraceRecord record;
        record.ms = GetWord(line.at("ms"));
        record.handle = line.at("handle").get<std::string>();
        record.op = line.at("op").get<std::string>();
        record.code = GetOptional(line, "code");
        record.length = GetOptional(line, "length");
        record.count = GetOptional(line, "count");
        record.status = GetOptional(line, "status");
        record.hex = line.value("hex", "");
        record.md5 = line.value("md5", "");
        *out = record;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TraceLog::Open(const std::string& path, std::string* error) {
    std::lock_guard lock(mutex_);
    if (path.empty()) {
        return true;
    }
    std::string why;
    if (!file_.Create(path, &why)) {
        *error = "cannot write the trace file " + path + ": " + why;
        return false;
    }
    return true;
}

void TraceLog::KeepRecords(bool keep) {
    std::lock_guard lock(mutex_);
    keep_ = keep;
}

bool TraceLog::Wanted() const {
    std::lock_guard lock(mutex_);
    return keep_ || file_.IsOpen();
}

void TraceLog::Add(const TraceRecord& record) {
    std::lock_guard lock(mutex_);
    if (keep_) {
        records_.push_back(record);
    }
    if (file_.IsOpen()) {
        // One line at a time reaches the file, so a trace stays readable if the process dies.
        std::string line = TraceLine(record) + '\n';
        file_.Write(line.data(), line.size());
    }
}

std::vector<TraceRecord> TraceLog::Records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void TraceLog::Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

}  // namespace qx::emu
