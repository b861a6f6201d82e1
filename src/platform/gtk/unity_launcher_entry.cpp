/*
 * Broadcasts a launcher count as a D-Bus signal and follows whether a dock owns its bus name.
 * publish() stores the count and emit() builds the signal from the stored value, so the name
 * watcher can send it again when a dock appears. With a null bus nothing is watched or sent.
 */
#include "platform/gtk/unity_launcher_entry.hpp"

namespace quorvel::gtk {

namespace {
constexpr const char* kDockName = "com.canonical.Unity";
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
// Docks take the signal from any object; the path only has to be the program's own.
constexpr const char* kObjectPath = "/org/quorvel/Desktop/LauncherEntry";
}  // namespace

UnityLauncherEntry::UnityLauncherEntry(GDBusConnection* bus, std::string desktopEntry,
                                       std::function<void(bool)> dockChanged)
    : bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr),
      appUri_("application://" + std::move(desktopEntry)),
      dockChanged_(std::move(dockChanged)) {
    if (!bus_) return;
    watch_ = g_bus_watch_name_on_connection(
        bus_.get(), kDockName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            auto* self = static_cast<UnityLauncherEntry*>(data);
            self->dockListens_ = true;
            // A dock that starts later learns the count that is already shown.
            self->emit();
            if (self->dockChanged_) self->dockChanged_(true);
        },
        +[](GDBusConnection*, const gchar*, gpointer data) {
            auto* self = static_cast<UnityLauncherEntry*>(data);
            // GLib also reports the name as vanished when the watch starts and nobody owns it; the
            // flag keeps that from reaching dockChanged_ as a change.
            if (!self->dockListens_) return;
            self->dockListens_ = false;
            if (self->dockChanged_) self->dockChanged_(false);
        },
        this, nullptr);
}

UnityLauncherEntry::~UnityLauncherEntry() {
    // The watcher holds a bare pointer to this object, so it must end before the members go.
    if (watch_) g_bus_unwatch_name(watch_);
}

void UnityLauncherEntry::publish(std::optional<std::uint64_t> count) {
    count_ = count;
    emit();
}

void UnityLauncherEntry::emit() {
    if (!bus_) return;
    // No count and 0 are sent alike, as 0 with count-visible false; 3 goes out as 3 and true.
    const std::uint64_t shown = count_.value_or(0);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(static_cast<gint64>(shown)));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(shown > 0));
    g_autoptr(GError) error = nullptr;
    // The null destination makes it a broadcast; g_variant_new uses up the builder, so it needs no
    // clearing, even on failure.
    if (!g_dbus_connection_emit_signal(bus_.get(), nullptr, kObjectPath, kInterface, "Update",
                                       g_variant_new("(sa{sv})", appUri_.c_str(), &properties), &error)) {
        g_debug("the launcher count was not sent: %s", error->message);
    }
}

}  // namespace quorvel::gtk
