// Handles to the controls of a page and the buttons of a sheet, found by control ID.
// A handle does not own its control: it turns invalid when the control's window goes away,
// and every operation on an invalid handle does nothing and reports failure.
//
// Controls belong to the user-interface thread: every call below is made on it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/font.h"

namespace qx::ui {

// Any control or frame button.
class Control {
  public:
    // The backend's reference to the control's window; it sees the window go away.
    struct Ref;

    Control() = default;
    explicit Control(std::shared_ptr<const Ref> ref) : ref_(std::move(ref)) {}

    // True while the control exists.
    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }

    // SW_HIDE hides the control, SW_SHOW / SW_SHOWNORMAL show it. Returns nonzero when the
    // control was visible before the call.
    int ShowWindow(int command);

    // Enables (nonzero) or disables (0) the control. Returns nonzero when the control was
    // disabled before the call.
    int EnableWindow(int enable);

    bool IsWindowVisible() const;
    bool IsWindowEnabled() const;

    // The text of a static text or a button (the visible label).
    void SetWindowText(std::string_view text);
    std::string GetWindowText() const;

    // Reads the description of the control's current font. False when it cannot be read
    // (the control is gone); *description is then unchanged.
    bool GetFontDescription(FontDescription* description) const;

    // Gives the control font; redraw repaints it at once. False when the control is gone or
    // the font is invalid.
    bool SetFont(const Font& font, bool redraw = true);

    // Paints the control now, without waiting for the event loop.
    void UpdateWindow();

    // The control's ID (IDC_STATIC for one without); 0 when the control is gone.
    int32_t GetDlgCtrlID() const;

    // For the backend: the reference, or null for a handle made empty.
    const Ref* GetRef() const { return ref_.get(); }

  private:
    std::shared_ptr<const Ref> ref_;
};

// A static text: left-aligned, word-wrapped, "\n" shown as a line break.
class StaticText : public Control {
  public:
    using Control::Control;
    explicit StaticText(const Control& control) : Control(control) {}
};

// A progress bar; a handle that is not a progress bar answers 0 and changes nothing.
class ProgressBar : public Control {
  public:
    using Control::Control;
    explicit ProgressBar(const Control& control) : Control(control) {}

    // Sets the range (low to high). Returns 1, or 0 when the control is gone.
    int SetRange32(int32_t low, int32_t high);

    // Moves the bar to position (clamped to the range). Returns the previous position.
    int32_t SetPos(int32_t position);

    int32_t GetPos() const;
    int32_t GetRangeLow() const;
    int32_t GetRangeHigh() const;
};

// A bitmap control; shows the bitmap resource named in its template.
class BitmapControl : public Control {
  public:
    using Control::Control;
    explicit BitmapControl(const Control& control) : Control(control) {}

    // Width and height of the shown bitmap in pixels; 0, 0 when none.
    int32_t BitmapWidth() const;
    int32_t BitmapHeight() const;
};

// Gives control an italic variant of its own font: reads its description (false when it
// cannot be read: nothing changes), sets italic, creates the font into *owner (the caller's
// page keeps it) and sets it on the control with redraw.
bool SetItalicFont(Control& control, Font* owner);

}  // namespace qx::ui
