/*
 * Works out whether the desktop wants dark colours, high contrast and animations, follows changes,
 * and can hand the result to GTK. On construction the watcher asks the settings portal and,
 * failing that, reads GSettings. Both feed raw values to Readings::take, which sorts them by
 * namespace and key, and appearance() boils them down to three switches. Later change signals go
 * the same way and end in update(), which calls the observer only when a switch has changed.
 * applyToToolkit stands apart: it writes a given appearance into one display's GtkSettings.
 */
#include "platform/gtk/desktop_appearance.hpp"

#include <cstring>
#include <string_view>

namespace quorvel::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
// This name and kGnomeA11y are portal namespaces and GSettings schema ids alike, so take() handles
// values from either source in the same branches.
constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";
constexpr const char* kGnomeA11y = "org.gnome.desktop.a11y.interface";
constexpr const char* kKdeGlobals = "org.kde.kdeglobals.KDE";
// Long enough for a portal that is started on demand, short enough that a hung one does not
// hold the window back noticeably.
constexpr int kPortalTimeoutMs = 1500;

// Portal values of older versions come wrapped in one more variant.
GVariant* unwrapped(GVariant* value) {
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(inner);  // still held by `value`
        value = inner;
    }
    return value;
}

// Nothing for null or for another type, which GLib's typed getter must not be given; appearance()
// then uses its default.
std::optional<bool> boolOf(GVariant* value) {
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return g_variant_get_boolean(value) != FALSE;
    return std::nullopt;
}

std::optional<guint32> uintOf(GVariant* value) {
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
    return std::nullopt;
}

// GSettings of a schema the machine has, else null (GLib aborts on an unknown schema).
GSettings* settingsIfInstalled(const char* schemaId) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    g_autoptr(GSettingsSchema) schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    return schema ? g_settings_new(schemaId) : nullptr;
}

// GLib aborts on reading a key the schema lacks, just as on an unknown schema, so a key is tested
// here before it is read.
bool hasKey(GSettings* settings, const char* key) {
    g_autoptr(GSettingsSchema) schema = nullptr;
    g_object_get(settings, "settings-schema", &schema, nullptr);
    return schema && g_settings_schema_has_key(schema, key);
}

}  // namespace

// Keeps the standard, GNOME and KDE settings in separate readings, so that none overwrites another
// and appearance() can weigh them. Unknown pairs are ignored. `space` and `key` must not be null;
// `value` is only looked at during the call, and the caller keeps its reference.
void DesktopAppearanceWatcher::Readings::take(const char* space, const char* key, GVariant* value) {
    value = unwrapped(value);
    const std::string_view ns = space;
    const std::string_view name = key;
    if (ns == kAppearance && name == "color-scheme") {
        // 0: no preference, 1: prefer dark, 2: prefer light.
        if (auto scheme = uintOf(value)) dark = *scheme == 1;
    } else if (ns == kAppearance && name == "contrast") {
        // 0: no preference, 1: higher contrast.
        if (auto contrast = uintOf(value)) highContrast = *contrast == 1;
    } else if (ns == kGnomeInterface && name == "color-scheme") {
        if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
            gnomeDark = std::strcmp(g_variant_get_string(value, nullptr), "prefer-dark") == 0;
        }
    } else if (ns == kGnomeInterface && name == "enable-animations") {
        gnomeAnimations = boolOf(value);
    } else if (ns == kGnomeA11y && name == "high-contrast") {
        gnomeHighContrast = boolOf(value);
    } else if (ns == kKdeGlobals && name == "AnimationDurationFactor") {
        // KDE's slider for how long animations take; all the way down means none.
        if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
            kdeAnimations = g_variant_get_double(value) > 0.0;
        }
    }
}

// The standard color scheme, once read, overrides GNOME's: a 0 from the portal makes `dark` false,
// and GNOME's "prefer-dark" no longer counts. High contrast is on if either source says so;
// animations run unless GNOME or KDE turns them off. With nothing read, the result is light,
// normal contrast and animated.
DesktopAppearance DesktopAppearanceWatcher::Readings::appearance() const {
    return {
        .dark = dark.value_or(gnomeDark.value_or(false)),
        .highContrast = highContrast.value_or(false) || gnomeHighContrast.value_or(false),
        .animations = gnomeAnimations.value_or(true) && kdeAnimations.value_or(true),
    };
}

// Blocks while it waits for the bus and for the portal's answer. The first appearance goes
// straight into current_ without a call to the observer, which hears of later changes only.
DesktopAppearanceWatcher::DesktopAppearanceWatcher(Observer changed) : changed_(std::move(changed)) {
    g_autoptr(GError) error = nullptr;
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus_) g_debug("appearance: no session bus (%s)", error->message);
    if (bus_ && readPortal()) {
        source_ = "portal";
    } else {
        readGSettings();
    }
    current_ = readings_.appearance();
    g_debug("appearance from %s: %s%s%s", source_, current_.dark ? "dark" : "light",
            current_.highContrast ? ", high contrast" : "", current_.animations ? "" : ", no animations");
}

// The handlers hold a bare `this`, so they are removed before the members go. portalSignal_ is 0
// when the portal is not in use.
DesktopAppearanceWatcher::~DesktopAppearanceWatcher() {
    if (portalSignal_) g_dbus_connection_signal_unsubscribe(bus_.get(), portalSignal_);
    if (interface_) g_signal_handlers_disconnect_by_data(interface_.get(), this);
    if (a11y_) g_signal_handlers_disconnect_by_data(a11y_.get(), this);
}

bool DesktopAppearanceWatcher::readPortal() {
    // Subscribed first, so that nothing changed between the reading and the subscription is
    // missed.
    portalSignal_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
            gpointer data) {
            auto* self = static_cast<DesktopAppearanceWatcher*>(data);
            const gchar* space = nullptr;
            const gchar* key = nullptr;
            g_autoptr(GVariant) value = nullptr;
            // g_variant_get needs exactly this type, and the subscription does not check what a
            // signal carries.
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
            g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
            self->readings_.take(space, key, value);
            self->update();
        },
        this, nullptr);

    const gchar* spaces[] = {kAppearance, kGnomeInterface, kGnomeA11y, kKdeGlobals, nullptr};
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus_.get(), kPortalName, kPortalPath, kSettingsInterface, "ReadAll", g_variant_new("(^as)", spaces),
        G_VARIANT_TYPE("(a{sa{sv}})"), G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, &error);
    if (!reply) {
        g_debug("appearance: no settings portal (%s)", error->message);
        // Without a first reading the portal is not followed either. The id is zeroed so that the
        // destructor does not unsubscribe it again.
        g_dbus_connection_signal_unsubscribe(bus_.get(), portalSignal_);
        portalSignal_ = 0;
        return false;
    }
    g_autoptr(GVariant) all = g_variant_get_child_value(reply, 0);
    GVariantIter spacesIter;
    g_variant_iter_init(&spacesIter, all);
    const gchar* space = nullptr;
    GVariantIter* keys = nullptr;
    // The answer holds a dictionary of keys for each namespace. g_variant_iter_next hands out a
    // new iterator or value each round, to be freed here; the "&s" strings belong to the reply.
    while (g_variant_iter_next(&spacesIter, "{&sa{sv}}", &space, &keys)) {
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(keys, "{&sv}", &key, &value)) {
            readings_.take(space, key, value);
            g_variant_unref(value);
        }
        g_variant_iter_free(keys);
    }
    // Even an answer without a known key counts as success, and GSettings then stays unread.
    return true;
}

void DesktopAppearanceWatcher::readGSettings() {
    interface_.reset(settingsIfInstalled(kGnomeInterface));
    a11y_.reset(settingsIfInstalled(kGnomeA11y));
    auto read = [this](GSettings* settings, const char* space, const char* key) {
        if (!settings || !hasKey(settings, key)) return false;
        g_autoptr(GVariant) value = g_settings_get_value(settings, key);
        // An enum key reads as its nick, as the portal passes it on.
        readings_.take(space, key, value);
        return true;
    };
    bool any = read(interface_.get(), kGnomeInterface, "color-scheme");
    // read() stands to the left of || so that it runs even when an earlier key was found; the
    // other way round, the remaining keys would be skipped.
    any = read(interface_.get(), kGnomeInterface, "enable-animations") || any;
    any = read(a11y_.get(), kGnomeA11y, "high-contrast") || any;
    if (!any) return;
    source_ = "gsettings";
    auto onChanged = +[](GSettings* settings, const gchar* key, gpointer data) {
        auto* self = static_cast<DesktopAppearanceWatcher*>(data);
        g_autoptr(GSettingsSchema) schema = nullptr;
        g_object_get(settings, "settings-schema", &schema, nullptr);
        if (!schema || !g_settings_schema_has_key(schema, key)) return;
        g_autoptr(GVariant) value = g_settings_get_value(settings, key);
        // The schema's id serves as the namespace, so a change lands in the same branch as the
        // first reading.
        self->readings_.take(g_settings_schema_get_id(schema), key, value);
        self->update();
    };
    // GSettings only reports changes of keys that were read once (done above).
    if (interface_) g_signal_connect(interface_.get(), "changed", G_CALLBACK(onChanged), this);
    if (a11y_) g_signal_connect(a11y_.get(), "changed", G_CALLBACK(onChanged), this);
}

void DesktopAppearanceWatcher::update() {
    const DesktopAppearance next = readings_.appearance();
    // A raw change need not alter the result: GNOME's high contrast turned on while the portal's
    // is on already leaves it as it was.
    if (next == current_) return;
    // Stored before the observer runs, so the watcher already holds the new state during that
    // call.
    current_ = next;
    g_debug("appearance changed: %s%s%s", current_.dark ? "dark" : "light",
            current_.highContrast ? ", high contrast" : "", current_.animations ? "" : ", no animations");
    if (changed_) changed_(current_);
}

}  // namespace quorvel::gtk

namespace quorvel::gtk {

void applyToToolkit(GdkDisplay* display, const DesktopAppearance& appearance) {
    GtkSettings* settings = gtk_settings_get_for_display(display);
    if (!settings) return;
    if (appearance.dark) {
        g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    } else {
        // Reset rather than set to FALSE: GTK then follows the session's own value again, which
        // may itself be dark.
        gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    }
    if (!appearance.animations) {
        g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
    } else {
        // Likewise, animations go back to the session's value and are not forced on.
        gtk_settings_reset_property(settings, "gtk-enable-animations");
    }
}

}  // namespace quorvel::gtk
