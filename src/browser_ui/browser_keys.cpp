#include "browser_ui/browser_keys.hpp"

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "browser_ui/find_bar.hpp"
#include "browser_ui/widget_helpers.hpp"
#include "browser_ui/window_closing.hpp"
#include "browser_ui/zoom_indicator.hpp"
#include "platform/glib_ptr.hpp"
#include "theme/material_theme.hpp"
#include "webview/page_zoom.hpp"

namespace quorvel {

namespace {

// The modifiers that tell keys apart. Meta is left out: on X11 it comes with Alt wherever both
// are the same modifier key.
GdkModifierType modifiersOf(GdkModifierType state) {
    return static_cast<GdkModifierType>(state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK | GDK_SUPER_MASK));
}

constexpr WindowKey pageFirst(WindowCommand command) { return {command, KeyTurn::PageFirst, true}; }
constexpr WindowKey program(WindowCommand command) { return {command, KeyTurn::Program, true}; }
// The reload and close keys act once per press: holding them down must not reload over and
// over, or close the window behind the one that closed.
constexpr WindowKey once(WindowCommand command) { return {command, KeyTurn::Program, false}; }
constexpr WindowKey reloadKey(bool hard) { return once(hard ? WindowCommand::HardReload : WindowCommand::Reload); }

}  // namespace

WindowKey windowKeyOf(guint keyval, GdkModifierType state, bool toolkitInspector) {
    const GdkModifierType mods = modifiersOf(state);
    const bool ctrl = mods == GDK_CONTROL_MASK;
    const bool ctrlShift = mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    const bool alt = mods == GDK_ALT_MASK;
    switch (gdk_keyval_to_lower(keyval)) {
        // Control and R reload whatever else is held; Shift makes it bypass the cache. F5 alone
        // reloads, and Control or Shift with it bypasses the cache.
        case GDK_KEY_r: return (mods & GDK_CONTROL_MASK) != 0 ? reloadKey((mods & GDK_SHIFT_MASK) != 0) : WindowKey{};
        case GDK_KEY_F5: return reloadKey((mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0);
        case GDK_KEY_w: return ctrl ? once(WindowCommand::CloseWindow) : WindowKey{};
        case GDK_KEY_q: return ctrl ? once(WindowCommand::Quit) : WindowKey{};
        case GDK_KEY_f: return ctrl ? pageFirst(WindowCommand::Find) : WindowKey{};
        case GDK_KEY_F3:
            return mods == 0                ? pageFirst(WindowCommand::FindNext)
                   : mods == GDK_SHIFT_MASK ? pageFirst(WindowCommand::FindPrevious)
                                            : WindowKey{};
        case GDK_KEY_g:
            return ctrl        ? pageFirst(WindowCommand::FindNext)
                   : ctrlShift ? pageFirst(WindowCommand::FindPrevious)
                               : WindowKey{};
        // Plus is a shifted key on many layouts: Shift may be held or not.
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add: return ctrl || ctrlShift ? pageFirst(WindowCommand::ZoomIn) : WindowKey{};
        case GDK_KEY_minus:
        case GDK_KEY_underscore:
        case GDK_KEY_KP_Subtract: return ctrl || ctrlShift ? pageFirst(WindowCommand::ZoomOut) : WindowKey{};
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
        case GDK_KEY_KP_Insert: return ctrl ? pageFirst(WindowCommand::ZoomReset) : WindowKey{};
        case GDK_KEY_p: return ctrl ? pageFirst(WindowCommand::Print) : WindowKey{};
        case GDK_KEY_v: return ctrl ? program(WindowCommand::Paste) : WindowKey{};
        case GDK_KEY_Insert: return mods == GDK_SHIFT_MASK ? program(WindowCommand::Paste) : WindowKey{};
        case GDK_KEY_i:
        case GDK_KEY_d: return ctrlShift && !toolkitInspector ? pageFirst(WindowCommand::Swallow) : WindowKey{};
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left: return alt ? program(WindowCommand::Back) : WindowKey{};
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right: return alt ? program(WindowCommand::Forward) : WindowKey{};
        case GDK_KEY_Back: return program(WindowCommand::Back);
        case GDK_KEY_Forward: return program(WindowCommand::Forward);
        case GDK_KEY_F6:
            if (mods == 0) return program(WindowCommand::NextPane);
            return mods == GDK_SHIFT_MASK ? program(WindowCommand::PreviousPane) : WindowKey{};
        default: return {};
    }
}

namespace {

// What the window keeps for its keys; released with the window.
struct BrowserKeys {
    BrowserKeys(GtkWindow* w, GtkOverlay* o, BrowserKeyOptions opts)
        : window(w), overlay(o), options(std::move(opts)), findBar(options.currentView) {}
    ~BrowserKeys() {
        if (printLater) g_source_remove(printLater);
    }
    BrowserKeys(const BrowserKeys&) = delete;
    BrowserKeys& operator=(const BrowserKeys&) = delete;

    GtkWindow* window;    // the keys' own: they go with it
    GtkOverlay* overlay;  // the window's, over the page
    BrowserKeyOptions options;
    FindBar findBar;
    ZoomIndicator zoom;
    double wheel = 0;      // smooth scrolling adds up to whole steps
    guint printLater = 0;  // the print dialog, once the key press is over
    // The hardware keys held down in this window, to tell a key's first press from its
    // auto-repeats; emptied when the window loses the focus, since the releases then go
    // elsewhere.
    std::set<guint> held;

    webview::Page* view() const { return options.currentView(); }

    void setZoom(double level) {
        webview::Page* v = view();
        if (!v) return;
        v->setZoomLevel(level);
        if (options.zoomOrigin) options.decisions.setZoomLevel(*options.zoomOrigin, level);
        zoom.show(webview::zoomPercent(level));
    }

    bool run(WindowCommand command) {
        webview::Page* v = view();
        switch (command) {
            case WindowCommand::None: return false;
            case WindowCommand::Reload:
            case WindowCommand::HardReload:
                if (v) v->reloadPage(command == WindowCommand::HardReload);
                return true;
            case WindowCommand::Find: findBar.open(); return true;
            case WindowCommand::FindNext: findBar.step(false); return true;
            case WindowCommand::FindPrevious: findBar.step(true); return true;
            case WindowCommand::ZoomIn:
                if (v) setZoom(webview::zoomInStep(v->zoomLevel()));
                return true;
            case WindowCommand::ZoomOut:
                if (v) setZoom(webview::zoomOutStep(v->zoomLevel()));
                return true;
            case WindowCommand::ZoomReset: setZoom(1.0); return true;
            case WindowCommand::Back:
                if (v) v->goBack();
                return true;
            case WindowCommand::Forward:
                if (v) v->goForward();
                return true;
            case WindowCommand::Print:
                // After the key's own handling: the print dialog may run a loop of its own.
                if (!printLater) printLater = g_idle_add(&BrowserKeys::printNow, this);
                return true;
            case WindowCommand::CloseWindow: gtk_window_close(window); return true;
            case WindowCommand::Quit: quitAsking(window); return true;
            case WindowCommand::Swallow: return true;
            case WindowCommand::Paste: {
                // Only into the page: a field of the window (the find bar's) pastes as GTK does.
                GtkWidget* page = v ? v->nativeView() : nullptr;
                GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
                if (!page || !focus || (focus != page && !gtk_widget_is_ancestor(focus, page))) return false;
                v->paste();
                return true;
            }
            case WindowCommand::NextPane:
            case WindowCommand::PreviousPane: movePaneFocus(command == WindowCommand::PreviousPane); return true;
        }
        return false;
    }

    // The page, then each part over it that shows something the focus can go to, in the
    // overlay's order; from the focused one to the next (or previous) that takes the focus.
    void movePaneFocus(bool backwards) {
        webview::Page* v = view();
        auto* page = v ? v->nativeView() : nullptr;
        std::vector<GtkWidget*> panes;
        if (page) panes.push_back(page);
        for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(overlay)); child;
             child = gtk_widget_get_next_sibling(child)) {
            // A question over the page keeps the focus until it is answered.
            if (gtk_widget_get_mapped(child) && gtk_widget_has_css_class(child, theme::kScrimClass)) return;
            const bool holdsPage = page && (child == page || gtk_widget_is_ancestor(page, child));
            if (!holdsPage && gtk_widget_get_mapped(child) && gtk_widget_get_can_target(child)) panes.push_back(child);
        }
        if (panes.empty()) return;
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
        size_t current = 0;
        for (size_t i = 0; i < panes.size(); ++i) {
            if (focus && (focus == panes[i] || gtk_widget_is_ancestor(focus, panes[i]))) current = i;
        }
        for (size_t step = 1; step <= panes.size(); ++step) {
            GtkWidget* next = panes[(current + (backwards ? panes.size() - step : step)) % panes.size()];
            if (next == page ? gtk_widget_grab_focus(next)
                             : gtk_widget_child_focus(next, backwards ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD)) {
                return;
            }
        }
    }

    static gboolean printNow(gpointer data) {
        auto* self = static_cast<BrowserKeys*>(data);
        self->printLater = 0;
        if (webview::Page* v = self->view()) v->print();
        return G_SOURCE_REMOVE;
    }
};

// Before the page: the program's keys.
gboolean onKeyCaptured(GtkEventControllerKey*, guint keyval, guint keycode, GdkModifierType state, gpointer data) {
    auto* keys = static_cast<BrowserKeys*>(data);
    // A key the page left alone comes through the window once more; it counts as a repeat
    // then, which no key of the program's that acts only once sees.
    const bool repeat = !keys->held.insert(keycode).second;
    const WindowKey key = windowKeyOf(keyval, state, keys->options.toolkitInspector);
    if (key.turn != KeyTurn::Program || (repeat && !key.repeats)) return FALSE;
    return keys->run(key.command);
}

void onKeyReleased(GtkEventControllerKey*, guint, guint keycode, GdkModifierType, gpointer data) {
    static_cast<BrowserKeys*>(data)->held.erase(keycode);
}

void onWindowActive(GObject* window, GParamSpec*, gpointer data) {
    if (!gtk_window_is_active(GTK_WINDOW(window))) static_cast<BrowserKeys*>(data)->held.clear();
}

// After the page: the keys it did not handle.
gboolean onKeyLeftByPage(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
    auto* keys = static_cast<BrowserKeys*>(data);
    const WindowKey key = windowKeyOf(keyval, state, keys->options.toolkitInspector);
    return key.turn == KeyTurn::PageFirst && keys->run(key.command);
}

gboolean onScroll(GtkEventControllerScroll* controller, double, double dy, gpointer data) {
    auto* keys = static_cast<BrowserKeys*>(data);
    const GdkModifierType state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
    if ((state & GDK_CONTROL_MASK) == 0) return FALSE;
    keys->wheel += dy;
    // A wheel's click is one step; a touchpad's small moves add up to one.
    while (std::abs(keys->wheel) >= 1.0) {
        const bool in = keys->wheel < 0;
        keys->wheel += in ? 1.0 : -1.0;
        keys->run(in ? WindowCommand::ZoomIn : WindowCommand::ZoomOut);
    }
    return TRUE;
}

void onHistoryButton(GtkGestureClick* gesture, int, double, double, gpointer data) {
    auto* keys = static_cast<BrowserKeys*>(data);
    const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    keys->run(button == 8 ? WindowCommand::Back : WindowCommand::Forward);
}

inline constexpr ObjectKey<BrowserKeys> kBrowserKeysKey{"quorvel-browser-keys"};

}  // namespace

void attachBrowserKeys(GtkWindow* window, GtkOverlay* overlay, BrowserKeyOptions options) {
    BrowserKeys* keys =
        &attach(window, kBrowserKeysKey, std::make_unique<BrowserKeys>(window, overlay, std::move(options)));
    gtk_overlay_add_overlay(overlay, keys->findBar.widget());
    gtk_overlay_add_overlay(overlay, keys->zoom.widget());

    GtkEventController* before = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(before, GTK_PHASE_CAPTURE);
    g_signal_connect(before, "key-pressed", G_CALLBACK(onKeyCaptured), keys);
    g_signal_connect(before, "key-released", G_CALLBACK(onKeyReleased), keys);
    gtk_widget_add_controller(GTK_WIDGET(window), before);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(onWindowActive), keys);

    GtkEventController* after = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(after, GTK_PHASE_BUBBLE);
    g_signal_connect(after, "key-pressed", G_CALLBACK(onKeyLeftByPage), keys);
    gtk_widget_add_controller(GTK_WIDGET(window), after);

    GtkEventController* wheel = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
    gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_CAPTURE);
    g_signal_connect(wheel, "scroll", G_CALLBACK(onScroll), keys);
    gtk_widget_add_controller(GTK_WIDGET(window), wheel);

    // The mouse's back and forward buttons are buttons 8 and 9.
    for (guint button : {8U, 9U}) {
        GtkGesture* click = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), button);
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
        g_signal_connect(click, "pressed", G_CALLBACK(onHistoryButton), keys);
        gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(click));
    }
}

namespace {

gboolean onDialogKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
    const WindowCommand command = windowKeyOf(keyval, state, false).command;
    if (command != WindowCommand::CloseWindow && command != WindowCommand::Quit) return FALSE;
    GlibPtr<GtkWindow> owner = static_cast<GlibWeak<GtkWindow>*>(data)->get();
    if (!owner) return FALSE;
    if (command == WindowCommand::CloseWindow) {
        gtk_window_close(owner.get());
    } else {
        quitAsking(owner.get());
    }
    return TRUE;
}

}  // namespace

void attachDialogKeys(GtkWindow* dialog, GtkWindow* owner) {
    auto* ref = new GlibWeak<GtkWindow>(owner);
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect_data(
        keys, "key-pressed", G_CALLBACK(onDialogKey), ref,
        [](gpointer data, GClosure*) { delete static_cast<GlibWeak<GtkWindow>*>(data); }, GConnectFlags{});
    gtk_widget_add_controller(GTK_WIDGET(dialog), keys);
}

void applyRememberedZoom(webview::Page& view, const webview::UserDecisions& decisions,
                         const std::optional<std::string>& origin) {
    if (!origin) return;
    if (const std::optional<double> level = decisions.zoomLevel(*origin)) {
        view.setZoomLevel(webview::clampZoomLevel(*level));
    }
}

}  // namespace quorvel
