// Feeds the program's hardware keyboard from a GTK window: a capture-phase key controller
// sees every key event before any widget inside the window (the web view included), and a
// handled event goes no further.
#pragma once

#include <gtk/gtk.h>

#include "platform/keyboard.hpp"

namespace quorvel {

// `keyboard` must outlive the window.
void attachHardwareKeyboard(GtkWindow* window, HardwareKeyboard& keyboard);

// The logical key of a GDK key value (exposed for tests).
LogicalKey logicalKeyOf(guint keyval);

}  // namespace quorvel
