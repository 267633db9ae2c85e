// The application object: Qt start-up around the program's InitInstance.
#include "platform/ui/application.h"

#include <QApplication>
#include <QFont>

#include "platform/ui/qt/dialog_font.h"

namespace qx::ui {
namespace {

Application* g_current = nullptr;

// Frame buttons and message boxes use the dialog font, as the pages do.
constexpr double kDialogPointSize = 8;

}  // namespace

Application::Application() = default;

Application::~Application() = default;

int Application::InitInstance() {
    return 1;
}

int Application::Run(int argc, char** argv) {
    argc_ = argc;
    QApplication app(argc_, argv);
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
