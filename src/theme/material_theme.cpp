/*
 * Generates a GTK style sheet from a colour scheme and keeps it applied to a display. A look
 * selects a scheme, the scheme's roles become named colour definitions, and the fixed rules after
 * them refer to those names. State for a display hangs on the GdkDisplay itself: the first install
 * creates it, and later calls find it there. A look change regenerates the text and reloads it
 * into the provider already in place. A second, small sheet is added and removed separately as
 * compositing stops and starts.
 */
#include "theme/material_theme.hpp"

#include <cstdio>

#include "platform/glib_ptr.hpp"

namespace quorvel::theme {

// The result is seven characters, which with the terminator fill the buffer exactly: 0xFF1E3A5F
// gives "#1e3a5f".
std::string cssColor(material::Argb argb) {
    char text[8];
    // The width in %06x is only a minimum, so the mask is what keeps the text to six digits. With
    // the alpha left in, the same colour would print eight digits and be cut off to "#ff1e3a", a
    // different colour.
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(argb & 0xffffffu));
    return text;
}

// The two flags act independently, so the one seed yields four schemes. Contrast levels below 0
// are not used.
material::ColorScheme schemeOf(Look look) {
    return material::tonalSpotScheme(kSeedColor, look.dark, look.highContrast ? 1.0 : 0.0);
}

// Builds the sheet in order: colour definitions, the fixed rules, then the high contrast rules.
// Only the definitions depend on the scheme, because the rules name their colours as @m3_ plus the
// role. A rule that names a role missing from kRoleNames would have no definition to resolve to.
std::string materialThemeCss(const material::ColorScheme& scheme, bool highContrast) {
    std::string css;
    // One index serves both the name and the colour, so kRoleNames must keep the order of Role; a
    // name out of place would silently give a role its neighbour's colour. Role::primaryContainer,
    // for example, becomes "@define-color m3_primary_container #rrggbb;". The loop stops before
    // Role::count, which is no colour.
    for (std::size_t i = 0; i < material::kRoleCount; ++i) {
        css += "@define-color m3_";
        css += material::kRoleNames[i];
        css += ' ';
        css += cssColor(scheme[static_cast<material::Role>(i)]);
        css += ";\n";
    }

    // Sizes are logical pixels (Material's dp and sp). Type scale: headline small 24/32,
    // title large 22/28, title small 14/20 medium with 0.1 tracking, body medium 14/20 with
    // 0.25 tracking, body small 12/16 with 0.4 tracking, label small 11/16 medium weight
    // with 0.5 tracking, label large (buttons) 14/20 medium with 0.1 tracking. Line heights
    // are written as factors of the font size.
    css += R"css(
window {
  background-color: @m3_surface;
  color: @m3_on_surface;
  font-family: "Roboto", sans-serif;
}

.m3-headline-small { font-size: 24px; font-weight: 400; line-height: 1.3333; letter-spacing: 0; }
.m3-title-large { font-size: 22px; font-weight: 400; line-height: 1.2727; letter-spacing: 0; }
.m3-title-small { font-size: 14px; font-weight: 500; line-height: 1.4286; letter-spacing: 0.1px; }
.m3-body-medium { font-size: 14px; font-weight: 400; line-height: 1.4286; letter-spacing: 0.25px; }
.m3-body-small { font-size: 12px; font-weight: 400; line-height: 1.3333; letter-spacing: 0.4px; }
.m3-label-small { font-size: 11px; font-weight: 500; line-height: 1.4545; letter-spacing: 0.5px; }

label selection {
  background-color: alpha(@m3_primary, 0.24);
  color: @m3_on_surface;
}

/* Elevated card: surface container low, medium corners, elevation level 1. */
.m3-card {
  background-color: @m3_surface_container_low;
  color: @m3_on_surface;
  border-radius: 12px;
  box-shadow: 0 1px 2px rgba(0, 0, 0, 0.30), 0 1px 3px 1px rgba(0, 0, 0, 0.15);
}

/* Filled button: primary, fully rounded, 40 px tall, label large type. */
button.m3-filled {
  background: @m3_primary;
  color: @m3_on_primary;
  border: none;
  border-radius: 20px;
  box-shadow: none;
  text-shadow: none;
  min-height: 40px;
  padding: 0 24px;
  font-size: 14px;
  font-weight: 500;
  line-height: 1.4286;
  letter-spacing: 0.1px;
  outline: 0 solid transparent;
  transition: background-image 150ms ease-out, box-shadow 150ms ease-out;
}
button.m3-filled:hover {
  background-image: image(alpha(@m3_on_primary, 0.08));
  box-shadow: 0 1px 2px rgba(0, 0, 0, 0.30), 0 1px 3px 1px rgba(0, 0, 0, 0.15);
}
button.m3-filled:active { background-image: image(alpha(@m3_on_primary, 0.10)); box-shadow: none; }
button.m3-filled:focus-visible { outline: 3px solid @m3_secondary; outline-offset: 2px; }
button.m3-filled:disabled {
  background: alpha(@m3_on_surface, 0.12);
  color: alpha(@m3_on_surface, 0.38);
}

/* Basic dialog: surface container high, extra-large corners, elevation level 3; the
   supporting text in on-surface-variant. */
.m3-dialog {
  background-color: @m3_surface_container_high;
  color: @m3_on_surface;
  border-radius: 28px;
  box-shadow: 0 1px 3px rgba(0, 0, 0, 0.30), 0 4px 8px 3px rgba(0, 0, 0, 0.15);
}
.m3-dialog .m3-body-medium { color: @m3_on_surface_variant; }
/* A list to choose from in a dialog (client certificates): the selected row in secondary
   container, its text in on-secondary-container. */
.m3-dialog list { background-color: transparent; }
.m3-dialog list row { border-radius: 12px; }
.m3-dialog list row:selected { background-color: @m3_secondary_container; }
.m3-dialog list row:selected label { color: @m3_on_secondary_container; }

/* Snackbar: inverse surface, extra-small corners, elevation level 3. Its actions are text
   buttons in inverse primary, its close icon in inverse on-surface. */
.m3-snackbar {
  background-color: @m3_inverse_surface;
  color: @m3_inverse_on_surface;
  border-radius: 4px;
  box-shadow: 0 1px 3px rgba(0, 0, 0, 0.30), 0 4px 8px 3px rgba(0, 0, 0, 0.15);
}

/* Text button: no container, primary label, fully rounded, 40 px tall. */
button.m3-text, button.m3-icon {
  background: none;
  color: @m3_primary;
  border: none;
  border-radius: 20px;
  box-shadow: none;
  text-shadow: none;
  min-height: 40px;
  outline: 0 solid transparent;
  transition: background-image 150ms ease-out;
}
button.m3-text {
  padding: 0 12px;
  font-size: 14px;
  font-weight: 500;
  line-height: 1.4286;
  letter-spacing: 0.1px;
}
/* Icon button: 40 px circle, 24 px icon in on-surface-variant. */
button.m3-icon {
  color: @m3_on_surface_variant;
  min-width: 40px;
  padding: 0;
  -gtk-icon-size: 24px;
}
button.m3-text:hover, button.m3-icon:hover { background-image: image(alpha(currentColor, 0.08)); }
button.m3-text:active, button.m3-icon:active { background-image: image(alpha(currentColor, 0.10)); }
button.m3-text:focus-visible, button.m3-icon:focus-visible { outline: 3px solid @m3_secondary; outline-offset: 2px; }
button.m3-text:disabled, button.m3-icon:disabled { color: alpha(@m3_on_surface, 0.38); }
.m3-snackbar button.m3-text { color: @m3_inverse_primary; }
.m3-snackbar button.m3-icon { color: @m3_inverse_on_surface; }

/* Checkbox: 18 px box with a 2 px on-surface-variant outline, filled primary when checked. */
checkbutton.m3-checkbox { border-spacing: 12px; }
checkbutton.m3-checkbox check {
  min-width: 14px;
  min-height: 14px;
  margin: 0;
  border: 2px solid @m3_on_surface_variant;
  border-radius: 2px;
  background: none;
  box-shadow: none;
}
checkbutton.m3-checkbox check:checked {
  background-color: @m3_primary;
  border-color: @m3_primary;
  color: @m3_on_primary;
}
checkbutton.m3-checkbox:focus-visible check { outline: 3px solid @m3_secondary; outline-offset: 2px; }

/* Linear progress indicator: 4 px, a secondary-container track under a primary indicator;
   on a snackbar the indicator is inverse primary. */
progressbar.m3-linear-progress trough,
progressbar.m3-linear-progress progress {
  min-height: 4px;
  margin: 0;
  border: none;
  border-radius: 2px;
  box-shadow: none;
  background-image: none;
}
progressbar.m3-linear-progress trough { background-color: @m3_secondary_container; }
progressbar.m3-linear-progress progress { background-color: @m3_primary; }
.m3-snackbar progressbar.m3-linear-progress trough { background-color: alpha(@m3_inverse_on_surface, 0.24); }
.m3-snackbar progressbar.m3-linear-progress progress { background-color: @m3_inverse_primary; }

/* Circular progress indicator: primary, 48 px. */
spinner {
  color: @m3_primary;
  min-width: 48px;
  min-height: 48px;
}

/* Find bar: a floating search field in a surface-container-high card with full corners at
   elevation level 2; the search bar around it draws nothing of its own. */
searchbar.m3-find-bar > revealer > box {
  background: none;
  border: none;
  box-shadow: none;
  padding: 0;
}
box.m3-find-bar {
  background-color: @m3_surface_container_high;
  color: @m3_on_surface;
  border-radius: 28px;
  margin: 8px 16px;
  padding: 4px 4px 4px 8px;
  box-shadow: 0 1px 2px rgba(0, 0, 0, 0.30), 0 2px 6px 2px rgba(0, 0, 0, 0.15);
}
box.m3-find-bar entry {
  background: none;
  border: none;
  box-shadow: none;
  outline: none;
  min-width: 220px;
  min-height: 40px;
  color: @m3_on_surface;
  font-size: 16px;
}
box.m3-find-bar label { color: @m3_on_surface_variant; }
box.m3-find-bar label.error { color: @m3_error; }

/* Zoom level: a small inverse-surface pill, as a plain tooltip. */
label.m3-zoom-indicator {
  background-color: @m3_inverse_surface;
  color: @m3_inverse_on_surface;
  border-radius: 16px;
  padding: 6px 16px;
  font-size: 14px;
  font-weight: 500;
  letter-spacing: 0.1px;
}

/* Modal scrim over the page. */
.m3-scrim { background-color: rgba(0, 0, 0, 0.55); }
)css";
    // Has to come after the fixed rules: .m3-scrim appears in both with equal specificity, so the
    // later one wins and the scrim goes from 0.55 to 0.75 black.
    if (highContrast) {
        css += R"css(
/* High contrast: a solid outline round everything that floats over the page. */
.m3-card, .m3-dialog, .m3-snackbar, box.m3-find-bar, label.m3-zoom-indicator { border: 2px solid @m3_outline; }
.m3-scrim { background-color: rgba(0, 0, 0, 0.75); }
)css";
    }
    return css;
}

namespace {

// Key of the object data on the display. Installing and switching the look must use the same key,
// or the switch would not find the theme.
constexpr const char* kThemeKey = "quorvel-material-theme";

// Without a compositing manager whatever a popover leaves transparent reaches the screen as
// black: the margin in which GTK draws its shadow, the corners its rounding leaves, and its
// translucent border. Such a popover has none of these; an opaque outline stands in for them.
constexpr const char* kUncompositedCss = R"css(
popover > contents { box-shadow: none; border-radius: 0; margin: 0; border: 1px solid @m3_outline_variant; }
popover > arrow { box-shadow: none; border-color: @m3_outline_variant; }
)css";

// The theme of one display: its look, its style sheet, and the one for menus where nothing
// composites.
struct DisplayTheme {
    // The look that the sheet in provider was generated from; light at standard contrast to begin
    // with. setMaterialLook compares against it.
    Look look;
    GlibPtr<GtkCssProvider> provider{gtk_css_provider_new()};
    // Filled at installation even when the display is composited, so it can be added later without
    // loading anything.
    GlibPtr<GtkCssProvider> uncomposited{gtk_css_provider_new()};
    // Whether uncomposited is on the display now, so that it is neither added twice nor removed
    // when absent.
    bool uncompositedInstalled = false;
};

// Loading replaces whatever the provider held before, so each call must pass a complete sheet. A
// provider already on a display takes effect anew in its widgets.
void load(GtkCssProvider* provider, const std::string& css) {
    gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()));
}

// Acts only when the compositing state differs from what is installed, so repeated calls do no
// harm. Starting uncomposited, the first call adds the sheet, a second changes nothing, and one
// made after a compositor starts removes it.
void followCompositing(GdkDisplay* display, DisplayTheme& theme) {
    const bool composited = gdk_display_is_composited(display);
    if (!composited && !theme.uncompositedInstalled) {
        // Application priority puts these popover rules above the GTK theme's. Their
        // @m3_outline_variant is defined in the main sheet, so they follow a look change without
        // being reloaded.
        gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(theme.uncomposited.get()),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    } else if (composited && theme.uncompositedInstalled) {
        gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(theme.uncomposited.get()));
    }
    // Right for all four combinations: where neither branch ran, this stores the value the flag
    // already had.
    theme.uncompositedInstalled = !composited;
}

}  // namespace

// The object data doubles as the mark that the theme is installed: when it is found, no provider
// is added and no signal handler is connected a second time.
GtkCssProvider* installMaterialTheme(GdkDisplay* display) {
    if (auto* theme = static_cast<DisplayTheme*>(g_object_get_data(G_OBJECT(display), kThemeKey))) {
        return theme->provider.get();
    }
    auto* theme = new DisplayTheme;
    // Hands ownership to the display, which runs the deleter when it is finalized. The raw pointer
    // used below therefore stays valid as long as the display does, provided nothing replaces the
    // data under this key.
    g_object_set_data_full(G_OBJECT(display), kThemeKey, theme,
                           [](gpointer data) { delete static_cast<DisplayTheme*>(data); });
    // Loaded before the provider is added, so the display's widgets are restyled once, with the
    // full sheet.
    load(theme->provider.get(), materialThemeCss(schemeOf(theme->look), theme->look.highContrast));
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(theme->provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Must be filled before the next call, which may put it on the display at once.
    load(theme->uncomposited.get(), kUncompositedCss);
    // The notify signal reports only later changes, so the state at installation has to be applied
    // directly.
    followCompositing(display, *theme);
    // A compositing manager may start or stop while the program runs.
    g_signal_connect(display, "notify::composited", G_CALLBACK(+[](GdkDisplay* d, GParamSpec*, gpointer data) {
                         // The theme pointer is borrowed from the display's object data. GObject
                         // drops an object's handlers on disposal, before it frees that data, so
                         // this does not run with a deleted theme.
                         followCompositing(d, *static_cast<DisplayTheme*>(data));
                     }),
                     theme);
    return theme->provider.get();
}

// Installing first guarantees that the lookup below finds a theme, so callers may use this as
// their first call. In that case the light sheet is loaded first and then replaced if another look
// was asked for.
void setMaterialLook(GdkDisplay* display, Look look) {
    installMaterialTheme(display);
    auto* theme = static_cast<DisplayTheme*>(g_object_get_data(G_OBJECT(display), kThemeKey));
    // Spares a regeneration and a restyle of every window when nothing changed, including a first
    // call that asks for the default look.
    if (theme->look == look) return;
    theme->look = look;
    // Reloading in place keeps the provider's position on the display and leaves pointers returned
    // by installMaterialTheme valid.
    load(theme->provider.get(), materialThemeCss(schemeOf(look), look.highContrast));
}

}  // namespace quorvel::theme
