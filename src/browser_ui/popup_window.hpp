// A window a page opened (window.open, a same-site target="_blank" link): the popup's web
// view filling a window of the program that stays above the window of the page that opened
// it, and goes with it.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <utility>

#include "webview/page.hpp"

namespace quorvel {

struct PageFeatureServices;

// The smallest side a page may ask for; smaller is a page trying to hide its window.
inline constexpr int kPopupMinSide = 100;
// The size of a window opened without one (a link, a bare window.open) when the window it
// came from has none yet, and the least such a window gets.
inline constexpr int kPopupDefaultWidth = 800;
inline constexpr int kPopupDefaultHeight = 600;
inline constexpr int kPopupLeastWidth = 400;
inline constexpr int kPopupLeastHeight = 300;

// The size a popup window opens at: the page's own, within the work area `screen` (sides of
// 0: unknown) and no smaller than kPopupMinSide; without one, that of the window it came from
// (`parent`, 0 when unknown), never smaller than the least size.
std::pair<int, int> popupWindowSize(std::optional<std::pair<int, int>> requested, std::pair<int, int> parent,
                                    std::pair<int, int> screen);

// Opens and presents the window showing `page` (its nativeView()) and keeps the
// page until the window is destroyed. The title is the page's, or the parent's while the page
// has none. When the page closes itself the window goes; when the window goes any other way
// (the user closes it, the parent goes) the page is closed. With `services` the window gets
// what every window of the program offers around its page (page_features.hpp); without, the
// page alone (tests). `app` may be null (tests).
GtkWindow* openPopupWindow(GtkApplication* app, GtkWindow* parent, std::shared_ptr<webview::PopupPage> page,
                           const PageFeatureServices* services);

}  // namespace quorvel
