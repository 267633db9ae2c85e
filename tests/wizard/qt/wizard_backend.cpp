// The wizard's test bench on Qt: the offscreen application and its event loop.
#include "tests/wizard/wizard_backend.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>

#include "platform/ui/qt/qt_widgets.h"

namespace qx::test::wizard {

void EnsureApplication() {
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "qx_wizard_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

void ProcessPosted() {
    // Work held by a handler is queued again when it returns, so one round may queue another.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void Click(const qx::ui::Control& button) {
    if (auto* push = qobject_cast<QPushButton*>(qx::ui::WidgetOf(button))) {
        push->click();
    }
}

}  // namespace qx::test::wizard
