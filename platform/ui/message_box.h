// Message boxes with the application's caption, modal to the running wizard; a hook lets a
// test (or a headless run) answer them instead of a user.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qx::ui {

// Sets the application name, the caption of every message box (user-interface thread).
void SetApplicationName(std::string_view name);
const std::string& ApplicationName();

// What a message box would show.
struct MessageBoxRequest {
    std::string text;
    std::string caption;
    uint32_t type;  // MB_* buttons | MB_ICON* icon
};

// Answers a message box: returns IDOK, IDCANCEL, IDYES, IDNO or IDRETRY.
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;

// Installs hook (empty: show real boxes again). Returns the hook installed before.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// Shows text with the buttons and icon of type and returns the answer (IDOK, IDCANCEL,
// IDYES, IDNO, IDRETRY). The box is modal to the running wizard sheet, if any, and is a
// handler wait: posted work is held until it closes and its handler returns. Types with
// several buttons answer their escape button (Cancel, else No) when closed otherwise.
int MessageBoxText(std::string_view text, uint32_t type);

// Shows string stringId of the string table (an empty text when absent) as MessageBoxText.
int MessageBoxId(uint32_t stringId, uint32_t type);

// For the backend: shows request in the toolkit's own box, modal to the running sheet, and
// returns the answer. MessageBoxText calls it when no hook is installed.
int ShowSystemMessageBox(const MessageBoxRequest& request);

// Installs the hook for the lifetime of the object and restores the earlier one after.
class ScopedMessageBoxHook {
  public:
    explicit ScopedMessageBoxHook(MessageBoxHook hook);
    ~ScopedMessageBoxHook();
    ScopedMessageBoxHook(const ScopedMessageBoxHook&) = delete;
    ScopedMessageBoxHook& operator=(const ScopedMessageBoxHook&) = delete;

  private:
    MessageBoxHook previous_;
};

}  // namespace qx::ui
