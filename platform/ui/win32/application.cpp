// The application object on Win32: the common controls registered around the program's
// InitInstance, and whether the process's window station can show windows at all.
#include "platform/ui/application.h"

#include <string>

#include "platform/ui/win32/message_pump.h"
#include "platform/ui/win32/windows_api.h"

namespace qx::ui {
namespace {

Application* g_current = nullptr;

}  // namespace

// A process of a service or a task run with no one logged on sits in a window station that is
// not interactive: its windows would never be seen, and a wizard would wait for no one.
bool CanShowWindows(std::string* why) {
    USEROBJECTFLAGS flags = {};
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr ||
        !GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
        // Nothing tells otherwise: the desktop is the user's.
        return true;
    }
    if ((flags.dwFlags & WSF_VISIBLE) != 0) {
        return true;
    }
    *why = "no display to show the wizard on: the window station is not interactive";
    return false;
}

Application::Application() = default;

Application::~Application() = default;

int Application::InitInstance() {
    return 1;
}

// The command line is not Windows' to hand over: the program reads GetCommandLineA itself.
int Application::Run(int argc, char** /*argv*/) {
    argc_ = argc;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    g_current = this;
    if (InitInstance() != 0) {
        RunEventLoop();
    }
    g_current = nullptr;
    return 0;
}

Application* Application::Current() {
    return g_current;
}

}  // namespace qx::ui
