// The application object on Win32: the common controls registered around the program's
// InitInstance.
#include "platform/ui/application.h"

#include "platform/ui/win32/message_pump.h"
#include "platform/ui/win32/windows_api.h"

namespace qx::ui {
namespace {

Application* g_current = nullptr;

}  // namespace

// A Windows session always has a desktop to show windows on.
bool CanShowWindows(std::string* /*why*/) {
    return true;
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
