// Linux implementation of the bridge directory watch (inotify).
#include "platform/os/posix/socket_dir_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bridge/bridge_wire.h"
#include "platform/os/posix/device_sockets.h"

namespace qx::os {

namespace {

// Keeps known_, the set of device sockets last seen in one directory, in step with inotify events
// and reports each difference as an arrival or a removal. Start opens the inotify descriptor and
// must succeed before ProcessEvents is called. ProcessEvents applies single entry events through
// HandleEntry, and falls back on Arm when the directory or an ancestor changed or events were
// lost. Arm sets the watches anew and lets Scan compare a fresh listing with known_.
constexpr uint32_t kDirMask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR;
// Leaves out entries that go away: below an ancestor only something new can bring the directory
// nearer.
constexpr uint32_t kAncestorMask =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kAppeared = IN_CREATE | IN_MOVED_TO;
constexpr uint32_t kWentAway = IN_DELETE | IN_MOVED_FROM;
// IN_IGNORED comes without being asked for, when the kernel has dropped a watch, for instance
// because the directory was deleted.
constexpr uint32_t kDirGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

bool IsSocket(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The device sockets now in dir (none when dir is missing).
std::set<std::string> ListSockets(const std::string& dir) {
    std::vector<std::string> names = DeviceSocketsIn(dir);
    return std::set<std::string>(names.begin(), names.end());
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path one level below ancestor on the way to path.
std::string ChildToward(const std::string& ancestor, const std::string& path) {
    // For ancestor "/run" and path "/run/x/y" the search starts at index 5 and finds the slash at
    // 6, giving "/run/x". When no slash follows, the result is the whole path.
    return path.substr(0, path.find('/', ancestor.size() + 1));
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/a/b" gives "/a", "/a" gives "/", and "/" gives itself again, so a loop that climbs with
    // this needs its own stop.
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

SocketDirWatch::SocketDirWatch(std::string dir) : dir_(std::move(dir)) {}

SocketDirWatch::~SocketDirWatch() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool SocketDirWatch::Start() {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    // The null report makes the first scan fill known_ silently.
    Arm(nullptr);
    return true;
}

void SocketDirWatch::RemoveWatches() {
    for (int* watch : {&dirWatch_, &ancestorWatch_}) {
        if (*watch >= 0) {
            inotify_rm_watch(fd_, *watch);
            *watch = -1;
        }
    }
}

std::string SocketDirWatch::WatchNearestAncestor() {
    std::string ancestor = ParentOf(dir_);
    // Climbs until a watch succeeds: for "/a/b/c" it tries "/a/b", then "/a", then "/".
    while ((ancestorWatch_ = inotify_add_watch(fd_, ancestor.c_str(), kAncestorMask)) < 0) {
        if (ancestor == "/" || ancestor == ".") {
            return "";
        }
        ancestor = ParentOf(ancestor);
    }
    return ancestor;
}

// Bounded, so that a directory that exists but cannot be watched does not keep it looping.
void SocketDirWatch::Arm(const Report* report) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        // Both watches are dropped first, since the old directory watch would otherwise follow a
        // renamed directory to its new place.
        RemoveWatches();
        dirWatch_ = inotify_add_watch(fd_, dir_.c_str(), kDirMask);
        if (dirWatch_ >= 0) {
            break;
        }
        std::string ancestor = WatchNearestAncestor();
        // A directory made below the ancestor before its watch existed raised no event on it.
        if (ancestor.empty() || !IsDirectory(ChildToward(ancestor, dir_))) {
            break;
        }
    }
    // The scan comes after the watch is set, so a socket made in between is found by the listing;
    // its event then finds the name in known_ and is not reported twice.
    Scan(report);
}

void SocketDirWatch::Scan(const Report* report) {
    // Without a directory watch the current set counts as empty, so every known socket is reported
    // as removed.
    std::set<std::string> now = dirWatch_ >= 0 ? ListSockets(dir_) : std::set<std::string>{};
    if (report != nullptr) {
        for (const std::string& name : known_) {
            if (now.count(name) == 0) {
                (*report)(kDeviceRemoveComplete, name);
            }
        }
        for (const std::string& name : now) {
            if (known_.count(name) == 0) {
                (*report)(kDeviceArrival, name);
            }
        }
    }
    known_ = std::move(now);
}

void SocketDirWatch::HandleEntry(uint32_t mask, const std::string& name, const Report& report) {
    if (!bridge::IsValidDeviceName(name)) {
        return;
    }
    // Looks at the file as it is now, not as it was at the event. A socket already deleted again
    // fails IsSocket and never enters known_, so its delete event is not reported either.
    if ((mask & kAppeared) != 0 && IsSocket(dir_ + "/" + name) && known_.insert(name).second) {
        report(kDeviceArrival, name);
    } else if ((mask & kWentAway) != 0 && known_.erase(name) > 0) {
        report(kDeviceRemoveComplete, name);
    }
}

void SocketDirWatch::ProcessEvents(const Report& report) {
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    // The descriptor is non-blocking, so the loop ends with a failed read once the queue is empty.
    while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
        bool rearm = false;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in size: each is followed by len bytes of name, padding included.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // After an overflow events are missing, so only a full rescan can bring known_ up to
            // date.
            if ((event->mask & IN_Q_OVERFLOW) != 0 || event->wd == ancestorWatch_) {
                rearm = true;
            } else if (event->wd == dirWatch_ && (event->mask & kDirGone) != 0) {
                rearm = true;
            } else if (event->wd == dirWatch_ && event->len > 0) {
                HandleEntry(event->mask, event->name, report);
            }
        }
        // Done once after the whole batch, because Arm replaces the watch numbers that the events
        // in the buffer are compared with.
        if (rearm) {
            Arm(&report);
        }
    }
}

}  // namespace qx::os
