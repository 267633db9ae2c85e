// Page handlers on the stack, and the posted messages held back until the last one returns.
#include "platform/ui/handler_scope.h"

#include <utility>
#include <vector>

#include "platform/ui/win32/held_posts.h"

namespace qx::ui {
namespace {

struct HeldPost {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Both touched on the user-interface thread only.
int g_handlerDepth = 0;
std::vector<HeldPost> g_held;

// Back to the end of the queue in their order; one for a window gone since is dropped there.
void PostHeldAgain() {
    std::vector<HeldPost> held = std::exchange(g_held, {});
    for (const HeldPost& post : held) {
        PostMessageA(post.hwnd, post.message, post.wParam, post.lParam);
    }
}

}  // namespace

HandlerScope::HandlerScope() {
    ++g_handlerDepth;
}

HandlerScope::~HandlerScope() {
    if (--g_handlerDepth == 0 && !g_held.empty()) {
        PostHeldAgain();
    }
}

bool InHandler() {
    return g_handlerDepth > 0;
}

void HoldPost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    g_held.push_back({hwnd, message, wParam, lParam});
}

}  // namespace qx::ui
