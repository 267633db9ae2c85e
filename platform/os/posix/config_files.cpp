// Linux implementation of the utilities' configuration files: /etc and the XDG folders.
#include "platform/os/config_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace qx::os::config {

namespace {

// Finds, lists and reads configuration files in a system folder and a user folder, reporting each
// outcome as a ReadResult. This mutex guards the two folder overrides below, which replace the
// built-in locations while they are not empty. A listing gives bare names, so a caller joins the
// folder and a name before reading. Both listing and reading refuse what others may write.
std::mutex gDirsMutex;
std::string gSystemDir;  // empty: the default
std::string gUserDir;

// Tries XDG_CONFIG_HOME, then HOME, skipping a value that is not an absolute path. With neither
// usable the result is empty, which callers must take as no user folder.
std::string DefaultUserDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/quenstral";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/quenstral";
    }
    return std::string();
}

// Reads errno, so it must run directly after the failed call, before anything else can change it.
// ENOTDIR counts as missing too: a parent in the path is not a folder, so the file cannot exist.
ReadResult Missing() {
    return errno == ENOENT || errno == ENOTDIR ? ReadResult::kMissing : ReadResult::kFailed;
}

// Reads the open file fd, a regular file of st.st_size bytes, to its end.
ReadResult ReadOpen(int fd, const struct stat& st, size_t maxBytes, std::string* text) {
    if (!S_ISREG(st.st_mode)) {
        return ReadResult::kNotRegular;
    }
    if ((st.st_mode & S_IWOTH) != 0) {
        return ReadResult::kOpenToOthers;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        return ReadResult::kTooLarge;
    }
    // The refusals above leave the caller's text as it was; from here on, a failure can leave it
    // holding part of the file.
    text->clear();
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        // A signal that interrupts the read before any data arrives is no failure, so the read is
        // repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return ReadResult::kFailed;
        }
        if (n == 0) {
            return ReadResult::kOk;
        }
        // A file that grows while it is read is still held to the limit.
        if (text->size() + static_cast<size_t>(n) > maxBytes) {
            return ReadResult::kTooLarge;
        }
        text->append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace

std::string SystemConfigDirectory() {
    std::lock_guard lock(gDirsMutex);
    return gSystemDir.empty() ? std::string("/etc/quenstral") : gSystemDir;
}

std::string UserConfigDirectory() {
    std::lock_guard lock(gDirsMutex);
    return gUserDir.empty() ? DefaultUserDirectory() : gUserDir;
}

// Both folders change under one lock; an empty string brings back the default for that folder.
void SetConfigDirectories(const std::string& system, const std::string& user) {
    std::lock_guard lock(gDirsMutex);
    gSystemDir = system;
    gUserDir = user;
}

ReadResult ReadConfigFile(const std::string& path, size_t maxBytes, std::string* text) {
    // O_NONBLOCK: opening a pipe must not wait for a writer; fstat then refuses it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return Missing();
    }
    struct stat st {};
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read even if the path is replaced meanwhile.
    ReadResult result =
        fstat(fd, &st) != 0 ? ReadResult::kFailed : ReadOpen(fd, st, maxBytes, text);
    close(fd);
    return result;
}

ReadResult ListConfigDirectory(const std::string& dir, const std::string& suffix,
                               std::vector<std::string>* names) {
    // Cleared first, so every failure below leaves an empty list rather than old names.
    names->clear();
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
        return Missing();
    }
    if (!S_ISDIR(st.st_mode)) {
        return ReadResult::kNotDirectory;
    }
    // Anyone could add a file to a folder others may write, sticky or not.
    if ((st.st_mode & S_IWOTH) != 0) {
        return ReadResult::kOpenToOthers;
    }
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) {
        return ReadResult::kFailed;
    }
    while (const dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        // The name must be longer than the suffix: with ".conf", "a.conf" (6 over 5) is taken and
        // a bare ".conf" is not. Only names are compared, so a folder called "x.conf" is listed
        // too and refused when read.
        if (name.size() > suffix.size() && name[0] != '.' &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            names->push_back(name);
        }
    }
    closedir(listing);
    // readdir promises no order; sorting by bytes makes the result repeatable, with "10-a" before
    // "9-a".
    std::sort(names->begin(), names->end());
    return ReadResult::kOk;
}

std::string DescribeReadResult(const std::string& path, ReadResult result) {
    switch (result) {
        case ReadResult::kOk:
            return path + ": read";
        case ReadResult::kMissing:
            return path + ": does not exist";
        case ReadResult::kNotRegular:
            return path + ": is not a regular file";
        case ReadResult::kNotDirectory:
            return path + ": is not a folder";
        case ReadResult::kOpenToOthers:
            return path + ": others may write it, so it is not trusted";
        case ReadResult::kTooLarge:
            return path + ": is too large";
        case ReadResult::kFailed:
            break;
    }
    return path + ": cannot be read";
}

}  // namespace qx::os::config
