// How the desktop asks programs to look: a dark or light style, high contrast, and whether
// anything may move. Read the way GNOME and KDE publish it: the Settings portal
// (org.freedesktop.portal.Settings on the session bus) where one runs, else GNOME's own
// GSettings keys. Changes are followed while the program runs.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "platform/glib_ptr.hpp"

namespace quorvel::gtk {

struct DesktopAppearance {
    bool dark = false;
    bool highContrast = false;
    bool animations = true;
    bool operator==(const DesktopAppearance&) const = default;
};

class DesktopAppearanceWatcher {
public:
    using Observer = std::function<void(const DesktopAppearance&)>;

    // Reads the desktop's appearance now (a portal gets a moment to answer, so the first
    // window opens in the right style) and calls `changed` whenever it differs later.
    explicit DesktopAppearanceWatcher(Observer changed);
    ~DesktopAppearanceWatcher();
    DesktopAppearanceWatcher(const DesktopAppearanceWatcher&) = delete;
    DesktopAppearanceWatcher& operator=(const DesktopAppearanceWatcher&) = delete;

    const DesktopAppearance& current() const { return current_; }
    // "portal", "gsettings" or "none": where the appearance comes from, for the log.
    const char* source() const { return source_; }

    // The values one source published, each unset until seen; the appearance is made of
    // them (the portal's own keys win over the GNOME keys it passes on).
    struct Readings {
        std::optional<bool> dark, gnomeDark, highContrast, gnomeHighContrast, gnomeAnimations, kdeAnimations;
        void take(const char* space, const char* key, GVariant* value);
        DesktopAppearance appearance() const;
    };

private:
    bool readPortal();
    void readGSettings();
    void update();

    Observer changed_;
    Readings readings_;
    DesktopAppearance current_;
    const char* source_ = "none";
    GlibPtr<GDBusConnection> bus_;
    guint portalSignal_ = 0;
    GlibPtr<GSettings> interface_;
    GlibPtr<GSettings> a11y_;
};

}  // namespace quorvel::gtk

namespace quorvel::gtk {

// Hands the appearance to GTK's settings of `display`, where GTK's widgets and the web engine
// read it: the dark style (pages then match prefers-color-scheme: dark) and animations (off:
// GTK's transitions and spinners stand still and pages match prefers-reduced-motion). What the
// desktop leaves at its default goes back to GTK's own reading of the setting.
void applyToToolkit(GdkDisplay* display, const DesktopAppearance& appearance);

}  // namespace quorvel::gtk
