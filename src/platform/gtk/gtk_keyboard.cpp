#include "platform/gtk/gtk_keyboard.hpp"

#include <array>

#include "platform/glib_ptr.hpp"

namespace quorvel {

namespace {

// Ids above the Unicode range for keys without a character.
constexpr LogicalKey kUnprintableBase = 0x100000000;

struct Feed {
    HardwareKeyboard* keyboard;
    // The last key events seen, held so their addresses stay theirs. A key event that
    // neither this controller nor the page handled is delivered through the window once
    // more (the web view passes it back up); it is the same event, and is ignored then.
    std::array<GlibPtr<GdkEvent, gdk_event_unref>, 8> recent{};
    size_t next = 0;

    // True when the event was seen already; otherwise remembers it.
    bool seen(GdkEvent* event) {
        if (!event) return false;
        for (const auto& held : recent) {
            GdkEvent* e = held.get();
            if (!e) continue;
            if (e == event) return true;
            if (gdk_event_get_event_type(e) == gdk_event_get_event_type(event) && gdk_event_get_time(e) != 0 &&
                gdk_event_get_time(e) == gdk_event_get_time(event) &&
                gdk_key_event_get_keycode(e) == gdk_key_event_get_keycode(event)) {
                return true;
            }
        }
        recent[next].reset(gdk_event_ref(event));
        next = (next + 1) % recent.size();
        return false;
    }
};

ModifierState modifiersOf(GdkModifierType state) {
    ModifierState m;
    m.control = (state & GDK_CONTROL_MASK) != 0;
    m.shift = (state & GDK_SHIFT_MASK) != 0;
    m.alt = (state & GDK_ALT_MASK) != 0;
    m.meta = (state & (GDK_SUPER_MASK | GDK_META_MASK)) != 0;
    return m;
}

gboolean onPressed(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state, gpointer data) {
    auto* feed = static_cast<Feed*>(data);
    if (feed->seen(gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller)))) return FALSE;
    auto& tracker = feed->keyboard->tracker();
    tracker.syncModifiers(modifiersOf(state));
    auto event = tracker.press(logicalKeyOf(keyval));
    return event && feed->keyboard->dispatch(*event);
}

void onReleased(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state, gpointer data) {
    auto* feed = static_cast<Feed*>(data);
    if (feed->seen(gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller)))) return;
    auto& tracker = feed->keyboard->tracker();
    tracker.syncModifiers(modifiersOf(state));
    if (auto event = tracker.release(logicalKeyOf(keyval))) feed->keyboard->dispatch(*event);
}

void onActiveChanged(GObject* window, GParamSpec*, gpointer data) {
    // Keys released while another window had the focus are never seen here.
    if (!gtk_window_is_active(GTK_WINDOW(window))) static_cast<Feed*>(data)->keyboard->tracker().clear();
}

}  // namespace

LogicalKey logicalKeyOf(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Control_L: return keys::kControlLeft;
        case GDK_KEY_Control_R: return keys::kControlRight;
        case GDK_KEY_Shift_L: return keys::kShiftLeft;
        case GDK_KEY_Shift_R: return keys::kShiftRight;
        case GDK_KEY_Alt_L: return keys::kAltLeft;
        case GDK_KEY_Alt_R: return keys::kAltRight;
        case GDK_KEY_Meta_L:
        case GDK_KEY_Super_L: return keys::kMetaLeft;
        case GDK_KEY_Meta_R:
        case GDK_KEY_Super_R: return keys::kMetaRight;
        case GDK_KEY_F5: return keys::kF5;
        default: break;
    }
    guint32 unicode = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
    if (unicode > 0x20 && unicode != 0x7f) return unicode;
    return kUnprintableBase + keyval;
}

void attachHardwareKeyboard(GtkWindow* window, HardwareKeyboard& keyboard) {
    auto* feed = new Feed{&keyboard};
    GtkEventController* controller = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    g_signal_connect(controller, "key-pressed", G_CALLBACK(onPressed), feed);
    g_signal_connect(controller, "key-released", G_CALLBACK(onReleased), feed);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(onActiveChanged), feed);
    // The window takes the controller's reference.
    gtk_widget_add_controller(GTK_WIDGET(window), controller);
    // The feed is owned by the window, which outlives its controllers and its own signal handlers.
    g_object_set_data_full(G_OBJECT(window), "quorvel-keyboard-feed", feed,
                           [](gpointer data) { delete static_cast<Feed*>(data); });
}

}  // namespace quorvel
