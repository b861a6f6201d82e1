// The program's Material 3 look in GTK: the light tonal-spot scheme of the seed colour,
// the Material type scale set in Roboto, Material shapes, written as one GTK style sheet.
//
// Every colour role is available to other style sheets as @m3_<role> (for example
// @m3_primary, @m3_surface_container_low). Widgets opt into the Material components with
// the style classes below; GtkSpinner and windows are styled without a class.
#pragma once

#include <string>

#include <gtk/gtk.h>

#include "theme/material_color.hpp"

namespace quorvel::theme {

// The brand colour every scheme of the program is generated from.
inline constexpr material::Argb kSeedColor = 0xFF1E3A5F;

// Style classes.
inline constexpr const char* kCardClass = "m3-card";             // elevated card, 12 px corners
inline constexpr const char* kFilledButtonClass = "m3-filled";   // on a GtkButton
inline constexpr const char* kTitleLargeClass = "m3-title-large";
inline constexpr const char* kBodyMediumClass = "m3-body-medium";
inline constexpr const char* kLabelSmallClass = "m3-label-small";
inline constexpr const char* kScrimClass = "m3-scrim";           // black at 55 % over the page

// "#rrggbb" of a colour (alpha dropped).
std::string cssColor(material::Argb argb);

// The whole style sheet for a scheme.
std::string materialThemeCss(const material::ColorScheme& scheme);

// Generates the light tonal-spot scheme of kSeedColor and installs its style sheet on the
// display, above the GTK theme and below user style sheets. The display keeps a reference to
// the returned provider; the caller need not.
GtkCssProvider* installMaterialTheme(GdkDisplay* display);

}  // namespace quorvel::theme
