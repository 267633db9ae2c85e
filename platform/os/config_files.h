// The read-only configuration of the utilities: where it lives, the names in a keys folder,
// and bounded reads of its small text files. Nothing here ever writes.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace qx::os::config {

// The system-wide folder: /etc/quenstral.
std::string SystemConfigDirectory();

// The user's folder: $XDG_CONFIG_HOME/quenstral when XDG_CONFIG_HOME is an absolute path, else
// $HOME/.config/quenstral; empty when neither is set.
std::string UserConfigDirectory();

// Points both folders elsewhere (tests); an empty text restores that folder's default.
void SetConfigDirectories(const std::string& system, const std::string& user);

enum class ReadResult {
    kOk,
    kMissing,       // no such file or folder
    kNotRegular,    // a file is wanted and this is not one (a folder, a pipe, a device ...)
    kNotDirectory,  // a folder is wanted and this is not one
    kOpenToOthers,  // others may write it, so it cannot be trusted
    kTooLarge,      // a file larger than the caller allows
    kFailed,        // it exists but cannot be read
};

// Reads the regular file at path, of at most maxBytes, into *text. Never blocks on a pipe.
ReadResult ReadConfigFile(const std::string& path, size_t maxBytes, std::string* text);

// The names in folder dir that end in suffix and do not begin with a dot, sorted. A folder
// others may write is refused as a whole.
ReadResult ListConfigDirectory(const std::string& dir, const std::string& suffix,
                               std::vector<std::string>* names);

// "path: what is wrong", in a few words, for a result other than kOk.
std::string DescribeReadResult(const std::string& path, ReadResult result);

}  // namespace qx::os::config
