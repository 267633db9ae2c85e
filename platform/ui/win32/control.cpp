// Operations on controls found by ID, made on their windows: show, enable, text, font,
// progress, bitmap size.
#include "platform/ui/control.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/win32/control_owner.h"
#include "platform/ui/win32/font_description.h"
#include "platform/ui/win32/win32_handles.h"

namespace qx::ui {
namespace {

// Resolves a control handle to its live window on each call, then reads or changes that window
// through Win32. ControlFor stores the window with a weak reference to its holder, and HwndOf
// yields nullptr once either is gone, so calls on a stale handle do nothing and return 0, false or
// empty. Progress bar and bitmap calls also check the window's kind first. Fonts given to a
// control are kept in the holder's map, so they last until replaced there or until the holder
// goes.
constexpr int32_t kNoControlId = -1;
constexpr int kTemplateNoId = 0xFFFF;

// Compares without regard to case, as Windows does for class names. If the name can't be read, the
// buffer stays empty and matches no real class.
bool HasClass(HWND hwnd, const char* name) {
    char actual[64] = "";
    GetClassNameA(hwnd, actual, sizeof actual);
    return lstrcmpiA(actual, name) == 0;
}

bool ShowsBitmap(HWND hwnd) {
    // The static's type is a number in the low bits, not a set of flags, so it is masked and
    // compared whole. Testing for the SS_BITMAP bits alone would also match SS_RIGHT.
    return (GetWindowLongPtrA(hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP;
}

}  // namespace

Control ControlFor(HWND hwnd, const std::shared_ptr<ControlOwner>& owner) {
    if (hwnd == nullptr || owner == nullptr) {
        return Control();
    }
    auto ref = std::make_shared<Control::Ref>();
    ref->hwnd = hwnd;
    // Held weakly, so a Control kept after its page has closed doesn't keep the page's fonts
    // alive.
    ref->owner = owner;
    return Control(std::move(ref));
}

HWND HwndOf(const Control& control) {
    const Control::Ref* ref = control.GetRef();
    // IsWindow alone is not enough: Windows may reuse a destroyed window's handle value, and the
    // expired owner rules that out once the holder has gone.
    if (ref == nullptr || ref->owner.expired() || !IsWindow(ref->hwnd)) {
        return nullptr;
    }
    return ref->hwnd;
}

int32_t ControlIdOf(HWND hwnd) {
    const int id = GetDlgCtrlID(hwnd);
    return id == kTemplateNoId ? kNoControlId : id;
}

HWND FindControl(HWND parent, int32_t id) {
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        // Compares the translated ID, so a search for -1 also finds a control that reports 0xFFFF.
        // Only direct children are searched.
        if (ControlIdOf(child) == id) {
            return child;
        }
    }
    return nullptr;
}

bool IsControlKind(HWND hwnd, ControlKind kind) {
    switch (kind) {
        case ControlKind::kStaticText:
            // Text and bitmap statics share one window class and differ only by style, so any
            // static that doesn't show a bitmap, an icon for example, counts as text.
            return HasClass(hwnd, WC_STATICA) && !ShowsBitmap(hwnd);
        case ControlKind::kBitmap:
            return HasClass(hwnd, WC_STATICA) && ShowsBitmap(hwnd);
        case ControlKind::kProgressBar:
            return HasClass(hwnd, PROGRESS_CLASSA);
    }
    return false;
}

bool Control::IsValid() const {
    return HwndOf(*this) != nullptr;
}

// Returns what Win32 does, nonzero if the window was visible before; 0 can therefore also mean an
// invalid handle.
int Control::ShowWindow(int command) {
    HWND hwnd = HwndOf(*this);
    return hwnd == nullptr ? 0 : ::ShowWindow(hwnd, command);
}

// Nonzero means the window was disabled before the call, not that the call succeeded.
int Control::EnableWindow(int enable) {
    HWND hwnd = HwndOf(*this);
    return hwnd == nullptr ? 0 : ::EnableWindow(hwnd, enable != 0 ? TRUE : FALSE);
}

// The window's own visible bit: a control of a page that is not current still counts as shown.
bool Control::IsWindowVisible() const {
    HWND hwnd = HwndOf(*this);
    return hwnd != nullptr && (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool Control::IsWindowEnabled() const {
    HWND hwnd = HwndOf(*this);
    return hwnd != nullptr && ::IsWindowEnabled(hwnd) != 0;
}

void Control::SetWindowText(std::string_view text) {
    if (HWND hwnd = HwndOf(*this)) {
        // A string_view need not end in a null, so it is copied into a string that does.
        SetWindowTextA(hwnd, std::string(text).c_str());
    }
}

std::string Control::GetWindowText() const {
    HWND hwnd = HwndOf(*this);
    if (hwnd == nullptr) {
        return {};
    }
    // The reported length leaves out the terminator and may exceed the real one, so the result is
    // cut to the count actually copied. "Next" needs 5 bytes and gives back 4.
    std::vector<char> text(static_cast<size_t>(GetWindowTextLengthA(hwnd)) + 1, '\0');
    const int length = GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()));
    return std::string(text.data(), static_cast<size_t>(std::max(length, 0)));
}

bool Control::GetFontDescription(FontDescription* description) const {
    HWND hwnd = HwndOf(*this);
    if (hwnd == nullptr || description == nullptr) {
        return false;
    }
    auto font = reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
    LOGFONTA logFont;
    // A control given no font draws in the system font.
    HGDIOBJ object = font != nullptr ? font : GetStockObject(SYSTEM_FONT);
    // On a short or failed read logFont is not filled in, so the caller's description is left
    // untouched.
    if (GetObjectA(object, sizeof logFont, &logFont) != sizeof logFont) {
        return false;
    }
    *description = DescribeLogFont(logFont);
    return true;
}

// The unchecked lock() relies on the HwndOf test before it, which fails once the owner has gone.
// The shared handle lets the caller drop its Font while the control still draws with it.
bool Control::SetFont(const Font& font, bool redraw) {
    HWND hwnd = HwndOf(*this);
    if (hwnd == nullptr || !font.IsValid()) {
        return false;
    }
    // The control keeps drawing with the handle, so the handle lives as long as the control.
    GetRef()->owner.lock()->fonts[hwnd] = font.GetImpl()->handle;
    SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(HfontOf(font)), redraw ? TRUE : FALSE);
    return true;
}

void Control::UpdateWindow() {
    if (HWND hwnd = HwndOf(*this)) {
        ::UpdateWindow(hwnd);
    }
}

int32_t Control::GetDlgCtrlID() const {
    HWND hwnd = HwndOf(*this);
    return hwnd == nullptr ? 0 : ControlIdOf(hwnd);
}

namespace {

// Progress bar messages lie in the WM_USER range, where another window class may give the same
// numbers a different meaning, so they are sent only to a real progress bar.
HWND BarOf(const Control& control) {
    HWND hwnd = HwndOf(control);
    return hwnd != nullptr && IsControlKind(hwnd, ControlKind::kProgressBar) ? hwnd : nullptr;
}

}  // namespace

int ProgressBar::SetRange32(int32_t low, int32_t high) {
    HWND bar = BarOf(*this);
    if (bar == nullptr) {
        return 0;
    }
    // The 32-bit message is used because PBM_SETRANGE packs both limits into 16 bits each.
    SendMessageA(bar, PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
    return 1;
}

int32_t ProgressBar::SetPos(int32_t position) {
    HWND bar = BarOf(*this);
    if (bar == nullptr) {
        return 0;
    }
    // The answer is the position before this call, not the new one.
    return static_cast<int32_t>(SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0));
}

int32_t ProgressBar::GetPos() const {
    HWND bar = BarOf(*this);
    return bar == nullptr ? 0 : static_cast<int32_t>(SendMessageA(bar, PBM_GETPOS, 0, 0));
}

int32_t ProgressBar::GetRangeLow() const {
    HWND bar = BarOf(*this);
    // TRUE asks for the low limit and FALSE for the high one.
    return bar == nullptr ? 0 : static_cast<int32_t>(SendMessageA(bar, PBM_GETRANGE, TRUE, 0));
}

int32_t ProgressBar::GetRangeHigh() const {
    HWND bar = BarOf(*this);
    return bar == nullptr ? 0 : static_cast<int32_t>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
}

namespace {

// The size of the bitmap a bitmap static shows; 0 x 0 for none.
SIZE BitmapSizeOf(const Control& control) {
    HWND hwnd = HwndOf(control);
    SIZE size = {0, 0};
    if (hwnd == nullptr || !IsControlKind(hwnd, ControlKind::kBitmap)) {
        return size;
    }
    // The bitmap still belongs to the control, so it is only measured here and not deleted.
    auto bitmap = reinterpret_cast<HBITMAP>(SendMessageA(hwnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
    BITMAP info;
    if (bitmap != nullptr && GetObjectA(bitmap, sizeof info, &info) == sizeof info) {
        size = {info.bmWidth, info.bmHeight};
    }
    return size;
}

}  // namespace

int32_t BitmapControl::BitmapWidth() const {
    return BitmapSizeOf(*this).cx;
}

int32_t BitmapControl::BitmapHeight() const {
    return BitmapSizeOf(*this).cy;
}

}  // namespace qx::ui
