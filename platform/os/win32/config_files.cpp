// Windows implementation of the utilities' configuration: %ProgramData%\Quenstral for the
// machine, %APPDATA%\Quenstral for the user, each folder and file checked through its DACL.
#include "platform/os/config_files.h"

#include <shlobj.h>

#include <algorithm>
#include <mutex>

#include "platform/os/win32/file_reading.h"
#include "platform/os/win32/file_security.h"

namespace qx::os::config {

namespace {

using win32::ScopedHandle;

// Finds the two configuration folders, lists the files in a folder and reads a single file,
// refusing what others may write. A folder that was set replaces the default, which is otherwise
// looked up again on each request; the mutex guards just these two strings. Listing and reading
// take the same path: open a handle, pass it to Trust, and only then use the content. The outcome
// is a ReadResult, which DescribeReadResult turns into a message.
std::mutex gDirsMutex;
std::string gSystemDir;  // empty: the default
std::string gUserDir;

// The known folder (CSIDL_COMMON_APPDATA, CSIDL_APPDATA) + "\Quenstral"; asked of the shell,
// not read from the environment, so a changed variable cannot move the machine's settings.
std::string KnownFolder(int csidl) {
    char path[MAX_PATH] = {};
    // Only S_OK counts: S_FALSE, which means that the folder does not exist, also gives the empty
    // string, without the \Quenstral ending.
    if (SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) {
        return std::string();
    }
    return std::string(path) + "\\Quenstral";
}

ReadResult FromOpen(win32::OpenOutcome outcome) {
    switch (outcome) {
        case win32::OpenOutcome::kOpen:
            return ReadResult::kOk;
        case win32::OpenOutcome::kMissing:
            return ReadResult::kMissing;
        case win32::OpenOutcome::kNotRegular:
            return ReadResult::kNotRegular;
        case win32::OpenOutcome::kFailed:
            break;
    }
    return ReadResult::kFailed;
}

// kOk unless others may write the open file or folder (or its descriptor cannot be read).
ReadResult Trust(HANDLE handle) {
    win32::ObjectAccess access;
    if (!win32::ReadObjectAccess(handle, &access)) {
        return ReadResult::kFailed;
    }
    // Others may read the object without its being refused, unlike the bridge's folder; only write
    // access matters here, since it would let them change the settings.
    return access.othersMayWrite ? ReadResult::kOpenToOthers : ReadResult::kOk;
}

// Opens the folder itself (not what is in it), only to read its descriptor.
ReadResult OpenFolder(const std::string& dir, ScopedHandle* out) {
    DWORD attributes = GetFileAttributesA(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Read at once, before another call can replace the error. Only the two not-found codes
        // mean missing; access denied, for example, becomes kFailed.
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::kMissing
                                                                              : ReadResult::kFailed;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return ReadResult::kNotDirectory;
    }
    *out = ScopedHandle(CreateFileA(dir.c_str(), READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return out->IsValid() ? ReadResult::kOk : ReadResult::kFailed;
}

bool EndsWith(const std::string& name, const std::string& suffix) {
    // The strict comparison refuses a name that is nothing but the suffix, and keeps the
    // subtraction from wrapping below zero. With the suffix .conf, usb.conf passes (8 > 5,
    // compared from position 3) and .conf does not.
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string SystemConfigDirectory() {
    std::lock_guard lock(gDirsMutex);
    return gSystemDir.empty() ? KnownFolder(CSIDL_COMMON_APPDATA) : gSystemDir;
}

std::string UserConfigDirectory() {
    std::lock_guard lock(gDirsMutex);
    return gUserDir.empty() ? KnownFolder(CSIDL_APPDATA) : gUserDir;
}

void SetConfigDirectories(const std::string& system, const std::string& user) {
    // Both are replaced under one lock; an empty string brings back that folder's default.
    std::lock_guard lock(gDirsMutex);
    gSystemDir = system;
    gUserDir = user;
}

ReadResult ReadConfigFile(const std::string& path, size_t maxBytes, std::string* text) {
    ScopedHandle file;
    ReadResult result = FromOpen(win32::OpenRegularFile(path, &file));
    if (result == ReadResult::kOk) {
        // The check and the read use the same open handle, so a file put at this path in between
        // is not read in place of the checked one.
        result = Trust(file.Get());
    }
    if (result != ReadResult::kOk) {
        return result;
    }
    switch (win32::ReadWholeFile(file.Get(), maxBytes, text)) {
        case win32::ReadOutcome::kRead:
            return ReadResult::kOk;
        case win32::ReadOutcome::kTooLarge:
            return ReadResult::kTooLarge;
        case win32::ReadOutcome::kFailed:
            break;
    }
    return ReadResult::kFailed;
}

ReadResult ListConfigDirectory(const std::string& dir, const std::string& suffix,
                               std::vector<std::string>* names) {
    // Cleared first, so a refused folder leaves no names from an earlier call.
    names->clear();
    ScopedHandle folder;
    ReadResult result = OpenFolder(dir, &folder);
    // Anyone could add a file to a folder others may write.
    if (result == ReadResult::kOk) {
        result = Trust(folder.Get());
    }
    if (result != ReadResult::kOk) {
        return result;
    }
    WIN32_FIND_DATAA entry;
    HANDLE listing = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? ReadResult::kOk : ReadResult::kFailed;
    }
    do {
        std::string name = entry.cFileName;
        // The dot test drops the entries . and .. as well as names such as .old.conf.
        if (name[0] != '.' && EndsWith(name, suffix)) {
            names->push_back(name);
        }
    } while (FindNextFileA(listing, &entry));
    FindClose(listing);
    // The system's order depends on the file system, so the names are sorted by byte value:
    // 10-a.conf comes before 9-b.conf, and B.conf before a.conf.
    std::sort(names->begin(), names->end());
    return ReadResult::kOk;
}

std::string DescribeReadResult(const std::string& path, ReadResult result) {
    std::string shown = win32::WindowsPathText(path);
    switch (result) {
        case ReadResult::kOk:
            return shown + ": read";
        case ReadResult::kMissing:
            return shown + ": does not exist";
        case ReadResult::kNotRegular:
            return shown + ": is not a regular file";
        case ReadResult::kNotDirectory:
            return shown + ": is not a folder";
        case ReadResult::kOpenToOthers:
            return shown + ": others may write it, so it is not trusted";
        case ReadResult::kTooLarge:
            return shown + ": is too large";
        case ReadResult::kFailed:
            break;
    }
    return shown + ": cannot be read";
}

}  // namespace qx::os::config
