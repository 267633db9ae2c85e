// Posted work on the user-interface thread and the hold kept on it while handlers run.
#include "platform/ui/qt/posted_work.h"

#include <QCoreApplication>
#include <QPointer>
#include <deque>
#include <utility>

namespace qx::ui {
namespace {

struct HeldWork {
    QPointer<QObject> context;
    std::function<void()> work;
};

// Both touched on the user-interface thread only.
int g_handlerDepth = 0;
std::deque<HeldWork> g_held;

// Runs held work in order for as long as no handler is open (work may open one itself).
void DrainHeld() {
    while (g_handlerDepth == 0 && !g_held.empty()) {
        HeldWork next = std::move(g_held.front());
        g_held.pop_front();
        if (!next.context.isNull()) {
            next.work();
        }
    }
}

// Runs work now unless a handler is open or earlier work is still held, which keeps order.
void RunOrHold(QObject* context, std::function<void()> work) {
    g_held.push_back({context, std::move(work)});
    DrainHeld();
}

void ScheduleDrain() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, &DrainHeld, Qt::QueuedConnection);
    }
}

}  // namespace

void PostToUi(QObject* context, std::function<void()> work) {
    QMetaObject::invokeMethod(
        context,
        [context, work = std::move(work)]() mutable { RunOrHold(context, std::move(work)); },
        Qt::QueuedConnection);
}

HandlerScope::HandlerScope() {
    ++g_handlerDepth;
}

HandlerScope::~HandlerScope() {
    if (--g_handlerDepth == 0 && !g_held.empty()) {
        ScheduleDrain();
    }
}

bool InHandler() {
    return g_handlerDepth > 0;
}

}  // namespace qx::ui
