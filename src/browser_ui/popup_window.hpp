// A window a page opened (window.open, a same-site target="_blank" link): the popup's web
// view filling a window of the program that stays above the window of the page that opened
// it, and goes with it.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "webview/web_view_engine.hpp"

namespace quorvel {

// Sizes a page may ask for, per side; the rest of the range is a page trying to hide its
// window or to cover the screen.
inline constexpr int kPopupMinSide = 200;
inline constexpr int kPopupMaxSide = 4000;
inline constexpr int kPopupDefaultWidth = 800;
inline constexpr int kPopupDefaultHeight = 600;

// Opens and presents the window showing `page` (its display() is a GtkWidget*) and keeps the
// page until the window is destroyed. The title is the page's, or the parent's while the page
// has none. When the page closes itself the window goes; when the window goes any other way
// (the user closes it, the parent goes) the page is closed. `app` may be null (tests).
GtkWindow* openPopupWindow(GtkApplication* app, GtkWindow* parent, std::shared_ptr<webview::PopupPage> page);

}  // namespace quorvel
