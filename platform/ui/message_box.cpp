// Message boxes with the application's caption, answered by the installed hook or, without
// one, shown by the backend.
#include "platform/ui/message_box.h"

#include <utility>

#include "platform/ui/handler_scope.h"
#include "platform/ui/resources.h"

namespace qx::ui {
namespace {

std::string& AppName() {
    static std::string name;
    return name;
}

MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

}  // namespace

void SetApplicationName(std::string_view name) {
    AppName() = std::string(name);
}

const std::string& ApplicationName() {
    return AppName();
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    return std::exchange(Hook(), std::move(hook));
}

int MessageBoxText(std::string_view text, uint32_t type) {
    // A box waits inside its caller's handler: posted work must wait for both.
    HandlerScope scope;
    const MessageBoxRequest request{std::string(text), AppName(), type};
    if (Hook()) {
        return Hook()(request);
    }
    return ShowSystemMessageBox(request);
}

int MessageBoxId(uint32_t stringId, uint32_t type) {
    return MessageBoxText(LoadString(stringId), type);
}

ScopedMessageBoxHook::ScopedMessageBoxHook(MessageBoxHook hook)
    : previous_(SetMessageBoxHook(std::move(hook))) {}

ScopedMessageBoxHook::~ScopedMessageBoxHook() {
    SetMessageBoxHook(std::move(previous_));
}

}  // namespace qx::ui
