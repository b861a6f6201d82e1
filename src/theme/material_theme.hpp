// The program's Material 3 look in GTK: the light tonal-spot scheme of the seed colour,
// the Material type scale set in Roboto, Material shapes, written as one GTK style sheet.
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

// The whole style sheet for a scheme.
std::string materialThemeCss(const material::ColorScheme& scheme);

// Generates the light tonal-spot scheme of kSeedColor and installs its style sheet on the
// display, above the GTK theme and below user style sheets. The display keeps a reference to
// the returned provider; the caller need not.
GtkCssProvider* installMaterialTheme(GdkDisplay* display);

}  // namespace quorvel::theme
