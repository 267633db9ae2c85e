// Internal: the control ID and kind recorded on each widget the layer makes.
#pragma once
#include <cstdint>

#include "platform/ui/resources.h"

class QWidget;

namespace qx::ui {

// Records id and kind on widget.
void TagControl(QWidget* widget, int32_t id, ControlKind kind);

// The recorded ID; 0 when the widget carries none.
int32_t ControlIdOf(const QWidget* widget);

// True when widget was made as a control of kind.
bool IsControlKind(const QWidget* widget, ControlKind kind);

// Records id on a frame button (a button has no template kind).
void TagButton(QWidget* widget, int32_t id);

}  // namespace qx::ui
