// The application object: Qt start-up around the program's InitInstance.
#include "platform/ui/application.h"

#include <QApplication>
#include <QFont>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/qt/dialog_font.h"

namespace qx::ui {
namespace {

Application* g_current = nullptr;

// While the toolkit comes up: the program's name and the warnings it gave; the first says
// why a start-up that fails failed ("could not connect to display :9").
std::string g_program;
std::vector<std::string> g_warnings;

bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// The toolkit's fatal start-up error becomes one line and exit code 1 instead of an abort.
void OnStartupMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        g_warnings.push_back(message.toStdString());
        return;
    }
    std::string why = g_warnings.empty() ? message.toStdString() : g_warnings.front();
    std::fprintf(stderr, "%s: cannot show the wizard: %s\n", g_program.c_str(), why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// Frame buttons and message boxes use the dialog font, as the pages do.
constexpr double kDialogPointSize = 8;

}  // namespace

Application::Application() = default;

Application::~Application() = default;

int Application::InitInstance() {
    return 1;
}

bool CanShowWindows(std::string* why) {
    // A platform chosen by name (offscreen, for instance) needs no display of its own.
    if (Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY")) {
        return true;
    }
    *why = "no display to show the wizard on: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
}

int Application::Run(int argc, char** argv) {
    argc_ = argc;
    std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "quenstral-upgrade";
    g_program = program.substr(program.find_last_of('/') + 1);
    QtMessageHandler previous = qInstallMessageHandler(OnStartupMessage);
    QApplication app(argc_, argv);
    qInstallMessageHandler(previous);
    // A start-up that went well says its warnings as it would have.
    for (const std::string& warning : std::exchange(g_warnings, {})) {
        qWarning("%s", warning.c_str());
    }
    QApplication::setFont(DialogFont("MS Sans Serif", kDialogPointSize));
    g_current = this;
    if (InitInstance() != 0) {
        QApplication::exec();
    }
    g_current = nullptr;
    return 0;
}

Application* Application::Current() {
    return g_current;
}

}  // namespace qx::ui
