// The utilities' settings file, flash.conf.
#include "package/flash_settings.h"

#include <sstream>

#include "platform/os/config_files.h"

namespace {

constexpr size_t kMaxSettingsBytes = 65536;

// Dropping "\r" as well lets files with CRLF line ends parse alike. Blank text must return early,
// since substr throws when given npos as its start.
std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Applies one "key = value" line to *settings; what is wrong with it, or empty.
std::string ApplyLine(const std::string& line, FlashSettings* settings) {
    // The first "=" splits the line, so a value may itself contain one.
    size_t equals = line.find('=');
    if (equals == std::string::npos) {
        return "not a \"key = value\" line; ignored";
    }
    std::string key = Trimmed(line.substr(0, equals));
    std::string value = Trimmed(line.substr(equals + 1));
    if (key != "require-signature") {
        return "unknown setting \"" + key + "\"; ignored";
    }
    // Only the exact, lower-case "no" turns the requirement off. "No", a misspelling or an empty
    // value turns it on, and the note below merely reports that.
    settings->requireSignature = value != "no";
    if (value != "yes" && value != "no") {
        return "require-signature is \"" + value + "\", not yes or no; a signature is required";
    }
    return std::string();
}

}  // namespace

FlashSettings ParseFlashSettings(const std::string& text, const std::string& path,
                                 std::vector<std::string>* notes) {
    // One object collects all the lines, so when a key is repeated the last line wins.
    FlashSettings settings;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Skipped lines count too, so the number in a note matches the line in the file.
        ++number;
        std::string content = Trimmed(line);
        // "#" starts a comment only at the head of a line: "require-signature = no # test" has the
        // value "no # test", which requires a signature.
        if (content.empty() || content[0] == '#') {
            continue;
        }
        std::string fault = ApplyLine(content, &settings);
        if (!fault.empty()) {
            notes->push_back(path + ":" + std::to_string(number) + ": " + fault);
        }
    }
    return settings;
}

FlashSettings ReadFlashSettings(std::vector<std::string>* notes) {
    namespace config = qx::os::config;
    std::string path = config::SystemConfigDirectory() + "/" + FLASH_SETTINGS_FILE;
    std::string text;
    config::ReadResult read = config::ReadConfigFile(path, kMaxSettingsBytes, &text);
    // A missing file is a normal case: the defaults apply and no note is added.
    if (read == config::ReadResult::kMissing) {
        return FlashSettings{};
    }
    // The file's wishes are unknown here, so the strict setting is forced whatever the default is.
    if (read != config::ReadResult::kOk) {
        notes->push_back(config::DescribeReadResult(path, read) + "; a signature is required");
        FlashSettings strict;
        strict.requireSignature = true;
        return strict;
    }
    return ParseFlashSettings(text, path, notes);
}
