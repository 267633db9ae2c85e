// The devices of the bridge directory: its sockets with device names.
#include "platform/os/device_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "bridge/bridge_wire.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/posix/device_sockets.h"

namespace qx::os {

namespace {

bool IsSocket(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The run of digits at *at, without its leading zeros; *at moves past it.
std::string DigitRun(const std::string& text, size_t* at) {
    size_t end = *at;
    while (end < text.size() && IsDigit(text[end])) {
        ++end;
    }
    std::string run = text.substr(*at, end - *at);
    *at = end;
    size_t first = run.find_first_not_of('0');
    return first == std::string::npos ? "0" : run.substr(first);
}

// Natural order: runs of digits compare by their value, the rest byte by byte.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::string x = DigitRun(a, &i), y = DigitRun(b, &j);
            if (x != y) {
                return x.size() != y.size() ? x.size() < y.size() : x < y;
            }
        } else if (a[i] != b[j]) {
            return a[i] < b[j];
        } else {
            ++i, ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

}  // namespace

std::vector<std::string> DeviceSocketsIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) {
        return names;
    }
    while (dirent* entry = readdir(stream)) {
        std::string name = entry->d_name;
        if (bridge::IsValidDeviceName(name) && IsSocket(dir + "/" + name)) {
            names.push_back(name);
        }
    }
    closedir(stream);
    return names;
}

std::vector<std::string> ListDevices() {
    std::string dir = bridge::BridgeDirectory();
    if (bridge::CheckBridgeDirectory(dir) != bridge::DirectoryCheck::kOk) {
        return {};
    }
    std::vector<std::string> names = DeviceSocketsIn(dir);
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

}  // namespace qx::os
