// The error overlay of the shell screen: a black scrim at 55 % over the whole page that
// takes every pointer event, and centred on it a box at most 420 px wide holding a card:
//
//   quorvel                      (title large, centred)
//   12 px
//   <error text>                 (body medium)
//   8 px
//   <entry address>              (label small, selectable)
//   16 px
//   [          Retry          ]  (filled button, full width)
//
// The card has a 24 px margin inside the box and 24 px of padding round the column.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "browser_ui/modal_card.hpp"

namespace quorvel {

inline constexpr int kErrorOverlayMaxWidth = 420;

// The parts of a built overlay. `root` is the widget to place over the page (it expands in
// both directions); the others are inside it and owned by it.
struct ErrorOverlay {
    GtkWidget* root;  // the scrim
    GtkWidget* box;   // the centred box, at most kErrorOverlayMaxWidth wide
    GtkWidget* card;
    GtkWidget* column;
    GtkWidget* message;  // the error text
    GtkWidget* address;  // the entry address
    GtkWidget* retry;
};

// `onRetry` runs on every press of Retry; it lives as long as the button.
ErrorOverlay buildErrorOverlay(const std::string& error, const std::string& address, std::function<void()> onRetry);

}  // namespace quorvel
