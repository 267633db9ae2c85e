// The offscreen application and the scripted page of the user-interface tests.
#include "tests/platform/ui/ui_test_support.h"

#include <QApplication>
#include <QCoreApplication>

#include "platform/os/time.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/qt_widgets.h"
#include "wizard/resources/wizard_resources.h"

namespace qx::ui::test {

void EnsureApplication() {
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "qx_ui_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
    InstallWizardResources();
    SetApplicationName("Quenstral Firmware Upgrade");
}

void ProcessPosted() {
    // Held work is queued again when its handler ends, so one round may queue another.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

bool ProcessUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    const uint32_t start = qx::os::TickCount();
    while (!done() && qx::os::TickCount() - start < timeoutMs) {
        ProcessPosted();
        qx::os::SleepMs(5);
    }
    return done();
}

QPushButton* Button(const WizardSheet& sheet, int32_t id) {
    return qobject_cast<QPushButton*>(qx::ui::WidgetOf(sheet.GetDlgItem(id)));
}

}  // namespace qx::ui::test
