// Small pieces the program's widgets share.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace quorvel {

// A label in one of the type scale's style classes that wraps between words (or inside a
// word too long for its line), starts at the left and fills the width it is given.
GtkWidget* wrappedLabel(const std::string& text, const char* styleClass);

// `widget`, named `name` (for tests and for finding the parts from outside).
GtkWidget* namedWidget(GtkWidget* widget, const char* name);

// A Material text button named `name` that activates the action `action`.
GtkWidget* actionButton(const char* label, const char* name, const char* action);

// Runs `callback` on every click of `button`; the callback lives as long as the button and
// may destroy the button itself.
void onClicked(GtkWidget* button, std::function<void()> callback);

}  // namespace quorvel
