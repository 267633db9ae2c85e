// Internal: controls on Win32. A handle names the control's window and the window that holds
// it (a page, or the sheet's frame for its buttons); the holder keeps the fonts its controls
// were given, and its going makes every handle to its controls invalid.
#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/resources.h"
#include "platform/ui/win32/windows_api.h"

namespace qx::ui {

// One GDI font, deleted when its last user lets go: the page that made it, or a control that
// still shows it.
class FontHandle {
  public:
    explicit FontHandle(HFONT font) : font_(font) {}
    ~FontHandle() { DeleteObject(font_); }
    FontHandle(const FontHandle&) = delete;
    FontHandle& operator=(const FontHandle&) = delete;
    HFONT Get() const { return font_; }

  private:
    HFONT font_;
};

// Kept by a window that holds controls for as long as it exists.
struct ControlOwner {
    // The font each control was last given: a control draws with the handle it holds.
    std::map<HWND, std::shared_ptr<const FontHandle>> fonts;
};

struct Control::Ref {
    HWND hwnd = nullptr;
    std::weak_ptr<ControlOwner> owner;
};

struct Font::Impl {
    std::shared_ptr<const FontHandle> handle;
};

// A handle to control window hwnd held by owner; an invalid handle for nullptr.
Control ControlFor(HWND hwnd, const std::shared_ptr<ControlOwner>& owner);

// The ID of control window hwnd: IDC_STATIC (-1) for one without, which a template of the
// older kind stores as 0xFFFF.
int32_t ControlIdOf(HWND hwnd);

// The control of window parent with ID id, the first in template order; nullptr.
HWND FindControl(HWND parent, int32_t id);

// True when control window hwnd is of kind: a static text, a progress bar, or a static that
// shows a bitmap.
bool IsControlKind(HWND hwnd, ControlKind kind);

}  // namespace qx::ui
