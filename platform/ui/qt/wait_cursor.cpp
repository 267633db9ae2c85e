// The application-wide wait cursor, with nesting.
#include "platform/ui/wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace qx::ui {
namespace {

int g_depth = 0;

// False without an application object and also for a plain QCoreApplication, which has no cursor
// to override.
bool HaveGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

// The depth counts just the cursors really set, so a begin without a GUI application leaves
// nothing to undo.
void BeginWaitCursor() {
    if (HaveGuiApplication()) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        ++g_depth;
    }
}

void EndWaitCursor() {
    if (g_depth > 0 && HaveGuiApplication()) {
        QGuiApplication::restoreOverrideCursor();
        --g_depth;
    }
}

int WaitCursorDepth() {
    return g_depth;
}

}  // namespace qx::ui
