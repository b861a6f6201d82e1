// The program's Material 3 look in GTK: the tonal-spot scheme of the seed colour (light or
// dark, at standard or high contrast, as the desktop asks), the Material type scale set in
// Roboto, Material shapes, written as one GTK style sheet.
//
// Every colour role is available to other style sheets as @m3_<role> (for example
// @m3_primary, @m3_surface_container_low). Widgets opt into the Material components with
// the style classes below; GtkSpinner and windows are styled without a class.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "theme/material_color.hpp"

namespace quorvel::theme {

// The brand colour every scheme of the program is generated from.
inline constexpr material::Argb kSeedColor = 0xFF1E3A5F;

// Style classes.
inline constexpr const char* kCardClass = "m3-card";            // elevated card, 12 px corners
inline constexpr const char* kFilledButtonClass = "m3-filled";  // on a GtkButton
inline constexpr const char* kTitleLargeClass = "m3-title-large";
inline constexpr const char* kBodyMediumClass = "m3-body-medium";
inline constexpr const char* kLabelSmallClass = "m3-label-small";
inline constexpr const char* kScrimClass = "m3-scrim";                     // black at 55 % over the page
inline constexpr const char* kDialogClass = "m3-dialog";                   // basic dialog container, 28 px corners
inline constexpr const char* kSnackbarClass = "m3-snackbar";               // inverse surface, 4 px corners
inline constexpr const char* kTextButtonClass = "m3-text";                 // on a GtkButton; inverse on a snackbar
inline constexpr const char* kIconButtonClass = "m3-icon";                 // on a GtkButton showing an icon
inline constexpr const char* kCheckboxClass = "m3-checkbox";               // on a GtkCheckButton
inline constexpr const char* kLinearProgressClass = "m3-linear-progress";  // on a GtkProgressBar
inline constexpr const char* kHeadlineSmallClass = "m3-headline-small";
inline constexpr const char* kTitleSmallClass = "m3-title-small";
inline constexpr const char* kBodySmallClass = "m3-body-small";
inline constexpr const char* kFindBarClass = "m3-find-bar";              // on the find bar and its card
inline constexpr const char* kZoomIndicatorClass = "m3-zoom-indicator";  // on a GtkLabel: a small pill

// "#rrggbb" of a colour (alpha dropped).
std::string cssColor(material::Argb argb);

// Which of the seed colour's schemes the program shows.
struct Look {
    bool dark = false;
    bool highContrast = false;
    bool operator==(const Look&) const = default;
};

// The scheme of a look: tonal spot at contrast level 1 for high contrast, else 0.
material::ColorScheme schemeOf(Look look);

// The whole style sheet for a scheme; `highContrast` adds outlines to every surface that
// floats over the page, so that none depends on a faint shadow to stand out.
std::string materialThemeCss(const material::ColorScheme& scheme, bool highContrast = false);

// Installs the style sheet of the display's look (light until setMaterialLook says otherwise)
// on the display, above the GTK theme and below user style sheets, once per display: later
// calls return the same provider. The display keeps it; the caller holds no reference.
// Where no compositing manager runs (X without one), popovers such as menus draw without
// their shadow and rounded corners, which would otherwise be painted black.
GtkCssProvider* installMaterialTheme(GdkDisplay* display);

// Switches the display's theme to `look`, in every window at once.
void setMaterialLook(GdkDisplay* display, Look look);

}  // namespace quorvel::theme
