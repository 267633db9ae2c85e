// Package manifests: a JSON description of a record list, turned into its bytes.
#include "tools/quenstral-pkg/manifest.h"

#include <charconv>
#include <set>

#include "package/package_item.h"
#include "tools/quenstral-pkg/image_generator.h"
#include "tools/quenstral-pkg/package_writer.h"
#include "tools/quenstral-pkg/tool_error.h"

using nlohmann::json;

namespace {

// Turns a JSON manifest into the bytes of a plain record list. BuildRecordListFromFile reads and
// parses the text, BuildRecordList checks the top-level object, and ListBytes, AppendItem and
// ItemData then recurse through nested lists. A group's children are built first, because their
// finished bytes become the data of the group's own record. The place in the manifest travels down
// as a string that grows at each level, and Fail puts it at the front of the ToolError. The base
// directory passes through unchanged and is used only when a data file is read.
struct Context {
    std::filesystem::path baseDir;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw ToolError("manifest " + (where.empty() ? std::string("top level") : where) + ": " + what);
}

// Refusing unknown keys catches a misspelt optional key, such as "endmarker", which would
// otherwise silently take its default. The object check also matters to callers, who go on to look
// up members by key.
void CheckKeys(const json& object, const std::string& where, const std::set<std::string>& keys) {
    if (!object.is_object()) {
        Fail(where, "expected an object");
    }
    for (const auto& [key, value] : object.items()) {
        if (keys.count(key) == 0) {
            Fail(where, "unknown key \"" + key + "\"");
        }
    }
}

// The key must be present, since at() throws a json exception and not a ToolError; callers check
// optional keys first. Negative and fractional numbers fail is_number_unsigned, and max is what
// makes the callers' casts to uint32_t lossless.
uint64_t Unsigned(const json& object, const char* key, uint64_t max, const std::string& where) {
    const json& value = object.at(key);
    if (!value.is_number_unsigned() || value.get<uint64_t>() > max) {
        Fail(where,
             std::string("\"") + key + "\" must be a number from 0 to " + std::to_string(max));
    }
    return value.get<uint64_t>();
}

std::string Text(const json& object, const char* key, const std::string& where) {
    if (!object.contains(key)) {
        return std::string();
    }
    const json& value = object.at(key);
    if (!value.is_string()) {
        Fail(where, std::string("\"") + key + "\" must be a string");
    }
    std::string text = value.get<std::string>();
    // Record texts are stored up to a NUL, so one inside the text would end the field early and
    // shift what follows into the next field.
    if (text.find('\0') != std::string::npos) {
        Fail(where, std::string("\"") + key + "\" must not hold a NUL character");
    }
    return text;
}

uint32_t Version(const json& object, uint32_t fallback, const std::string& where) {
    if (!object.contains("version")) {
        return fallback;
    }
    const json& value = object.at("version");
    if (value.is_string()) {
        try {
            return ParseVersionText(value.get<std::string>());
        } catch (const ToolError& error) {
            Fail(where, error.what());
        }
    }
    // A number is taken as the finished version word: 18220032 means the same as "1.22.04".
    return static_cast<uint32_t>(Unsigned(object, "version", UINT32_MAX, where));
}

// Declared ahead because the calls form a circle: ListBytes calls AppendItem, which calls
// ItemData, which calls ListBytes for a group.
Bytes ListBytes(const json& list, bool endMarker, const std::string& where, const Context& context);

Bytes GeneratedData(const json& generator, uint32_t type, uint32_t version,
                    const std::string& where) {
    CheckKeys(generator, where, {"size", "seed", "version"});
    if (!generator.contains("size")) {
        Fail(where, "\"size\" is missing");
    }
    uint32_t size = static_cast<uint32_t>(Unsigned(generator, "size", INT32_MAX, where));
    uint64_t seed = generator.contains("seed") ? Unsigned(generator, "seed", UINT64_MAX, where) : 0;
    try {
        // The record's own version word is the fallback, so a generated image matches its record
        // unless the generator names another version.
        return GenerateImage(size, seed, Version(generator, version, where), type);
    } catch (const ToolError& error) {
        Fail(where, error.what());
    }
}

Bytes ItemData(const json& item, uint32_t type, uint32_t version, const std::string& where,
               const Context& context) {
    // The "items" key, not the type number, decides that data is built from children. A record
    // given type 272 with "data" therefore takes its bytes from there as they are.
    if (item.contains("items")) {
        if (item.contains("data")) {
            Fail(where, "a group gives \"items\" or \"data\", not both");
        }
        return ListBytes(item.at("items"), item.value("endMarker", false), where + ".items",
                         context);
    }
    // An item with neither key is valid and becomes a record with no data bytes.
    if (!item.contains("data")) {
        return Bytes();
    }
    const json& data = item.at("data");
    std::string at = where + ".data";
    CheckKeys(data, at, {"file", "generate"});
    // CheckKeys has let through only the two known keys, so a size of 1 means exactly one of them;
    // an empty object and one with both fail here.
    if (data.size() != 1) {
        Fail(at, "expected exactly one of \"file\" or \"generate\"");
    }
    if (data.contains("generate")) {
        return GeneratedData(data.at("generate"), type, version, at + ".generate");
    }
    // A relative path is joined to baseDir below, while an absolute one replaces it, as operator/
    // does for paths.
    std::filesystem::path file = Text(data, "file", at);
    try {
        return ReadWholeFile((context.baseDir / file).string());
    } catch (const ToolError& error) {
        Fail(at, error.what());
    }
}

void AppendItem(Bytes* list, const json& item, const std::string& where, const Context& context) {
    CheckKeys(item, where,
              {"name", "description", "type", "version", "items", "endMarker", "data"});
    if (!item.contains("name")) {
        Fail(where, "\"name\" is missing");
    }
    // Checked before ItemData reads the flag with value(), which would throw a json exception on
    // another type.
    if (item.contains("endMarker") && !item.at("endMarker").is_boolean()) {
        Fail(where, "\"endMarker\" must be true or false");
    }
    // Only a group has a default type. An explicit "type" overrides it, and an item without
    // "items" must give one.
    uint32_t type = item.contains("items") ? ITEM_TYPE_GROUP : 0;
    if (item.contains("type")) {
        type = static_cast<uint32_t>(Unsigned(item, "type", UINT32_MAX, where));
    } else if (!item.contains("items")) {
        Fail(where, "\"type\" is missing");
    }
    uint32_t version = Version(item, 0, where);
    Bytes data = ItemData(item, type, version, where, context);
    AppendRecord(list, type, version, Text(item, "name", where), Text(item, "description", where),
                 data);
}

Bytes ListBytes(const json& list, bool endMarker, const std::string& where,
                const Context& context) {
    if (!list.is_array()) {
        Fail(where, "\"items\" must be an array");
    }
    Bytes bytes;
    for (size_t i = 0; i < list.size(); ++i) {
        AppendItem(&bytes, list[i], where + "[" + std::to_string(i) + "]", context);
    }
    if (endMarker) {
        AppendEndMarker(&bytes);
    }
    return bytes;
}

// nlohmann's text without its "[json.exception.parse_error.101] parse error " prefix:
// "at line 3, column 5: syntax error while parsing value - invalid literal; last read: 'x'".
std::string ParseErrorInWords(const json::parse_error& error) {
    std::string text = error.what();
    size_t at = text.find("] ");
    // Both parts of the prefix are removed only when they are found, so a message worded
    // differently comes through unchanged.
    if (text.rfind("[json.exception.", 0) == 0 && at != std::string::npos) {
        text.erase(0, at + 2);
    }
    const std::string prefix = "parse error ";
    if (text.rfind(prefix, 0) == 0) {
        text.erase(0, prefix.size());
    }
    return text;
}

}  // namespace

// Reads one field per turn and stops at the end of the text or at the first bad field. "1.22.04"
// gives 1, 22 and 4, hence 0x01160400; "1.22" leaves the third part at 0.
uint32_t ParseVersionText(const std::string& text) {
    uint32_t parts[3] = {0, 0, 0};
    size_t count = 0;  // fields read
    bool ok = true;
    for (size_t start = 0; ok;) {
        // With no further dot, find gives npos and min turns it into the text's end. A trailing
        // dot, as in "1.22.", leads to one more, empty field, which is refused.
        size_t dot = std::min(text.find('.', start), text.size());
        std::string field = text.substr(start, dot - start);
        // One to ten decimal digits, as every program takes a version field.
        ok = count < 3 && !field.empty() && field.size() <= 10 &&
             field.find_first_not_of("0123456789") == std::string::npos;
        if (ok) {
            // Clamping to 256 before the cast keeps a large field out of range: 4294967297 would
            // otherwise wrap to 1 and pass. Ten digits always fit stoull.
            parts[count++] = static_cast<uint32_t>(std::min(std::stoull(field), 256ull));
            ok = parts[count - 1] <= 255;
        }
        if (dot == text.size()) {
            break;
        }
        start = dot + 1;
    }
    if (!ok || count < 2) {
        throw ToolError("\"" + text +
                        "\" is not a version: MAJOR.MINOR[.BUILD] in decimal, each 0 to 255");
    }
    return parts[0] << 24 | parts[1] << 16 | parts[2] << 8;
}

Bytes BuildRecordList(const nlohmann::json& manifest, const std::filesystem::path& baseDir) {
    CheckKeys(manifest, "", {"items", "endMarker"});
    if (!manifest.contains("items")) {
        Fail("", "\"items\" is missing");
    }
    if (manifest.contains("endMarker") && !manifest.at("endMarker").is_boolean()) {
        Fail("", "\"endMarker\" must be true or false");
    }
    Context context{baseDir};
    return ListBytes(manifest.at("items"), manifest.value("endMarker", false), "items", context);
}

Bytes BuildRecordListFromFile(const std::string& manifestPath) {
    Bytes text = ReadWholeFile(manifestPath);
    json manifest;
    try {
        manifest = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& error) {
        throw ToolError(manifestPath + ": not valid JSON: " + ParseErrorInWords(error));
    }
    // For a bare file name the parent path is empty, so data files are then looked up from the
    // current directory.
    std::filesystem::path base = std::filesystem::path(manifestPath).parent_path();
    try {
        return BuildRecordList(manifest, base);
    } catch (const ToolError& error) {
        throw ToolError(manifestPath + ": " + error.what());
    }
}
