// The italic variant of a control's font, made through the layer's font calls on every backend.
#include "platform/ui/control.h"

namespace qx::ui {

bool SetItalicFont(Control& control, Font* owner) {
    FontDescription description;
    if (owner == nullptr || !control.GetFontDescription(&description)) {
        return false;
    }
    description.italic = 1;
    if (!owner->CreateFontIndirect(description)) {
        return false;
    }
    return control.SetFont(*owner, true);
}

}  // namespace qx::ui
