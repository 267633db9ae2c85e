// qx-first-map: starts a program and prints how long, from just before its fork until a
// top-level window with the given title is mapped on the X display, in microseconds. Then it
// ends the program. Used by startup.sh to time start-up to the first window shown.
//   qx-first-map TITLE TIMEOUT_MS PROGRAM [ARG...]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The window's title: _NET_WM_NAME (UTF-8) if set, else WM_NAME.
std::string WindowTitle(Display* display, Window window) {
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

pid_t Launch(char** argv) {
    pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv);
        std::fprintf(stderr, "qx-first-map: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    return child;
}

void EndChild(pid_t child) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
}

// Waits for a top-level window titled title to be mapped, or up to timeoutMs.
bool WaitForMap(Display* display, const std::string& title, Clock::time_point deadline) {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    while (Clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            Window window = event.type == MapNotify        ? event.xmap.window
                            : event.type == PropertyNotify ? event.xproperty.window
                                                           : None;
            if (event.type == MapNotify) {
                // A title set only after the map still counts: the window is watched for it.
                XSelectInput(display, window, PropertyChangeMask);
            }
            XWindowAttributes attributes;
            if (window != None && XGetWindowAttributes(display, window, &attributes) &&
                attributes.map_state == IsViewable && WindowTitle(display, window) == title) {
                return true;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        poll(&fd, 1, static_cast<int>(std::max<long long>(1, left.count())));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: qx-first-map TITLE TIMEOUT_MS PROGRAM [ARG...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "qx-first-map: cannot open the X display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    Clock::time_point start = Clock::now();
    pid_t child = Launch(argv + 3);
    bool mapped = child > 0 && WaitForMap(display, argv[1],
                                          start + std::chrono::milliseconds(std::atol(argv[2])));
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    if (child > 0) {
        EndChild(child);
    }
    XCloseDisplay(display);
    if (!mapped) {
        std::fprintf(stderr, "qx-first-map: no window \"%s\" was mapped in time\n", argv[1]);
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(elapsed.count()));
    return 0;
}
