// Internal: work posted to the user-interface thread through Qt's event loop, held back while
// a page handler runs (handler_scope.h).
#pragma once
#include <QObject>
#include <functional>

#include "platform/ui/handler_scope.h"

namespace qx::ui {

// Queues work to run on context's thread (the user-interface thread) once the event loop
// gets to it and no HandlerScope is open. Callable from any thread. Work whose context has
// been destroyed by then is dropped. Held work keeps its order.
void PostToUi(QObject* context, std::function<void()> work);

}  // namespace qx::ui
