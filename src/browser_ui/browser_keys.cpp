#include "browser_ui/browser_keys.hpp"

#include <cmath>
#include <memory>

#include "browser_ui/find_bar.hpp"
#include "browser_ui/zoom_indicator.hpp"
#include "webview/page_zoom.hpp"

namespace quorvel {

namespace {

enum class Command { None, Find, FindNext, FindPrevious, ZoomIn, ZoomOut, ZoomReset, Back, Forward, Print, Swallow };

// The modifiers that tell keys apart. Meta is left out: on X11 it comes with Alt wherever both
// are the same modifier key.
GdkModifierType modifiersOf(GdkModifierType state) {
    return static_cast<GdkModifierType>(state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK | GDK_SUPER_MASK));
}

// The command of a key press the page did not handle, by key and the modifiers held.
Command commandOf(guint keyval, GdkModifierType state, bool toolkitInspector) {
    const GdkModifierType mods = modifiersOf(state);
    const bool ctrl = mods == GDK_CONTROL_MASK;
    const bool ctrlShift = mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    const guint key = gdk_keyval_to_lower(keyval);
    switch (key) {
        case GDK_KEY_f: return ctrl ? Command::Find : Command::None;
        case GDK_KEY_F3:
            return mods == 0 ? Command::FindNext : mods == GDK_SHIFT_MASK ? Command::FindPrevious : Command::None;
        case GDK_KEY_g: return ctrl ? Command::FindNext : ctrlShift ? Command::FindPrevious : Command::None;
        // Plus is a shifted key on many layouts: Shift may be held or not.
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add: return ctrl || ctrlShift ? Command::ZoomIn : Command::None;
        case GDK_KEY_minus:
        case GDK_KEY_underscore:
        case GDK_KEY_KP_Subtract: return ctrl || ctrlShift ? Command::ZoomOut : Command::None;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
        case GDK_KEY_KP_Insert: return ctrl ? Command::ZoomReset : Command::None;
        case GDK_KEY_p: return ctrl ? Command::Print : Command::None;
        case GDK_KEY_i:
        case GDK_KEY_d: return ctrlShift && !toolkitInspector ? Command::Swallow : Command::None;
        default: return Command::None;
    }
}

// The history keys, taken before the page sees them: WebKit's own handling of arrow keys
// reports Alt+Left and Alt+Right handled whatever the page did, so they never come back.
Command historyCommandOf(guint keyval, GdkModifierType state) {
    const bool alt = modifiersOf(state) == GDK_ALT_MASK;
    switch (keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left: return alt ? Command::Back : Command::None;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right: return alt ? Command::Forward : Command::None;
        case GDK_KEY_Back: return Command::Back;
        case GDK_KEY_Forward: return Command::Forward;
        default: return Command::None;
    }
}

// What the window keeps for its keys; released with the window.
struct BrowserKeys {
    explicit BrowserKeys(BrowserKeyOptions o) : options(std::move(o)), findBar(options.currentView) {}
    ~BrowserKeys() {
        if (printLater) g_source_remove(printLater);
    }
    BrowserKeys(const BrowserKeys&) = delete;
    BrowserKeys& operator=(const BrowserKeys&) = delete;

    BrowserKeyOptions options;
    FindBar findBar;
    ZoomIndicator zoom;
    double wheel = 0;      // smooth scrolling adds up to whole steps
    guint printLater = 0;  // the print dialog, once the key press is over

    webview::WebViewController* view() const { return options.currentView(); }

    void setZoom(double level) {
        webview::WebViewController* v = view();
        if (!v) return;
        v->setZoomLevel(level);
        if (options.zoomOrigin) options.decisions.setZoomLevel(*options.zoomOrigin, level);
        zoom.show(webview::zoomPercent(level));
    }

    bool run(Command command) {
        webview::WebViewController* v = view();
        switch (command) {
            case Command::None: return false;
            case Command::Find: findBar.open(); return true;
            case Command::FindNext: findBar.step(false); return true;
            case Command::FindPrevious: findBar.step(true); return true;
            case Command::ZoomIn:
                if (v) setZoom(webview::zoomInStep(v->zoomLevel()));
                return true;
            case Command::ZoomOut:
                if (v) setZoom(webview::zoomOutStep(v->zoomLevel()));
                return true;
            case Command::ZoomReset: setZoom(1.0); return true;
            case Command::Back:
                if (v) v->goBack();
                return true;
            case Command::Forward:
                if (v) v->goForward();
                return true;
            case Command::Print:
                // After the key's own handling: the print dialog may run a loop of its own.
                if (!printLater) printLater = g_idle_add(&BrowserKeys::printNow, this);
                return true;
            case Command::Swallow: return true;
        }
        return false;
    }

    static gboolean printNow(gpointer data) {
        auto* self = static_cast<BrowserKeys*>(data);
        self->printLater = 0;
        if (webview::WebViewController* v = self->view()) v->print();
        return G_SOURCE_REMOVE;
    }
};

gboolean onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
    auto* keys = static_cast<BrowserKeys*>(data);
    return keys->run(commandOf(keyval, state, keys->options.toolkitInspector));
}

gboolean onHistoryKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
    return static_cast<BrowserKeys*>(data)->run(historyCommandOf(keyval, state));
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
        keys->run(in ? Command::ZoomIn : Command::ZoomOut);
    }
    return TRUE;
}

void onHistoryButton(GtkGestureClick* gesture, int, double, double, gpointer data) {
    auto* keys = static_cast<BrowserKeys*>(data);
    const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    keys->run(button == 8 ? Command::Back : Command::Forward);
}

}  // namespace

void attachBrowserKeys(GtkWindow* window, GtkOverlay* overlay, BrowserKeyOptions options) {
    auto* keys = new BrowserKeys(std::move(options));
    g_object_set_data_full(G_OBJECT(window), "quorvel-browser-keys", keys,
                           [](gpointer data) { delete static_cast<BrowserKeys*>(data); });
    gtk_overlay_add_overlay(overlay, keys->findBar.widget());
    gtk_overlay_add_overlay(overlay, keys->zoom.widget());

    GtkEventController* pressed = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(pressed, GTK_PHASE_BUBBLE);
    g_signal_connect(pressed, "key-pressed", G_CALLBACK(onKeyPressed), keys);
    gtk_widget_add_controller(GTK_WIDGET(window), pressed);

    GtkEventController* history = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(history, GTK_PHASE_CAPTURE);
    g_signal_connect(history, "key-pressed", G_CALLBACK(onHistoryKey), keys);
    gtk_widget_add_controller(GTK_WIDGET(window), history);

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

void applyRememberedZoom(webview::WebViewController& view, const webview::UserDecisions& decisions,
                         const std::optional<std::string>& origin) {
    if (!origin) return;
    if (const std::optional<double> level = decisions.zoomLevel(*origin)) {
        view.setZoomLevel(webview::clampZoomLevel(*level));
    }
}

}  // namespace quorvel
