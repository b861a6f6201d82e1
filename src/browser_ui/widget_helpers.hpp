// Small pieces the program's widgets share.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace quorvel {

// A label in one of the type scale's style classes that wraps between words (or inside a
// word too long for its line), starts at the left and fills the width it is given.
GtkWidget* wrappedLabel(const std::string& text, const char* styleClass);

// `widget`, named `name` (for tests and for finding the parts from outside).
GtkWidget* namedWidget(GtkWidget* widget, const char* name);

// A Material text button named `name` that activates the action `action`.
GtkWidget* actionButton(const char* label, const char* name, const char* action);

// Shows or hides `revealer`'s child with its transition. A concealed child is still a visible
// widget to GTK, and so to a screen reader, which would read it out: it is made invisible once
// it has gone, and visible again before it is revealed.
void setRevealed(GtkRevealer* revealer, bool revealed);

// Runs `callback` on every click of `button`; the callback lives as long as the button and
// may destroy the button itself.
void onClicked(GtkWidget* button, std::function<void()> callback);

// C++ state a GObject (a widget, a window) carries: `attach` gives the object a T under a
// typed key, and the T is deleted with the object (at its finalisation), when another T is
// attached under the same key, or by `detach`. The one way the program's widgets keep C++
// state:
//
//   inline constexpr ObjectKey<Popup> kPopupKey{"quorvel-popup"};
//   Popup& popup = attach(window, kPopupKey, std::make_unique<Popup>(...));
//   Popup* same = attached(window, kPopupKey);
template <typename T>
struct ObjectKey {
    const char* name;
};

template <typename T>
T& attach(gpointer object, ObjectKey<T> key, std::unique_ptr<T> state) {
    T* held = state.release();
    g_object_set_data_full(G_OBJECT(object), key.name, held, [](gpointer data) { delete static_cast<T*>(data); });
    return *held;
}

// The T attached under `key`, or null.
template <typename T>
T* attached(gpointer object, ObjectKey<T> key) {
    return static_cast<T*>(g_object_get_data(G_OBJECT(object), key.name));
}

// Deletes the T attached under `key` now, if there is one.
template <typename T>
void detach(gpointer object, ObjectKey<T> key) {
    g_object_set_data(G_OBJECT(object), key.name, nullptr);
}

}  // namespace quorvel
