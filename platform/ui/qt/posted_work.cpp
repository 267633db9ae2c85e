// Posted work on the user-interface thread and the hold kept on it while handlers run.
#include "platform/ui/qt/posted_work.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <deque>
#include <utility>

#include "platform/ui/qt/thread_handoff.h"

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
void RunOrHold(HeldWork held) {
    g_held.push_back(std::move(held));
    DrainHeld();
}

void ScheduleDrain() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, &DrainHeld, Qt::QueuedConnection);
    }
}

// One posted call, made whole on the posting thread before it is handed to the event queue.
// Qt passes the event to the user-interface thread under a lock the race detector cannot see,
// so the hand-off is marked: released once the event is complete, acquired before the
// user-interface thread touches it (to run it, or to drop it with its receiver).
class PostedWorkEvent : public QEvent {
  public:
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }

    PostedWorkEvent(QObject* context, std::function<void()> work)
        : QEvent(Kind()), held_{context, std::move(work)} {
        ReleaseToOtherThread(this);
    }

    // The receiving thread's first touch of the event (even of its type) comes after this.
    static void TakeOver(QEvent* event) { AcquireFromOtherThread(event); }

    ~PostedWorkEvent() override { TakeOver(this); }

    HeldWork Take() { return std::move(held_); }

  private:
    HeldWork held_;
};

// Receives the posted calls on the user-interface thread.
class PostedWorkReceiver : public QObject {
  protected:
    bool event(QEvent* event) override {
        PostedWorkEvent::TakeOver(event);
        if (event->type() != PostedWorkEvent::Kind()) {
            return QObject::event(event);
        }
        RunOrHold(static_cast<PostedWorkEvent*>(event)->Take());
        return true;
    }
};

// The receiver, made on first use by whichever thread posts first and handed to the
// application's thread; nullptr while there is no application to run posted work.
QObject* Receiver() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return nullptr;
    }
    static QObject* const receiver = [app] {
        auto* made = new PostedWorkReceiver;
        made->moveToThread(app->thread());
        return made;
    }();
    return receiver;
}

}  // namespace

void PostToUi(QObject* context, std::function<void()> work) {
    if (QObject* receiver = Receiver()) {
        QCoreApplication::postEvent(receiver, new PostedWorkEvent(context, std::move(work)));
    }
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
