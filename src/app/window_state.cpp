#include "app/window_state.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>

#include "bridge/file_replace.hpp"
#include "browser_ui/widget_helpers.hpp"

namespace quorvel {

namespace {

constexpr const char* kWidth = "width";
constexpr const char* kHeight = "height";
constexpr const char* kMaximized = "maximized";

// A side as stored: a positive whole number that GTK's int holds, or nothing.
std::optional<int> sideOf(const nlohmann::json& stored, const char* name) {
    auto it = stored.find(name);
    if (it == stored.end() || !it->is_number_integer()) return std::nullopt;
    const auto side = it->get<long long>();
    if (side <= 0 || side > 1'000'000) return std::nullopt;
    return static_cast<int>(side);
}

// The part of `monitor` that windows may cover: on X11 the work area the window manager
// announces (the monitor less its panels), elsewhere, and where none is announced, the whole
// monitor.
GdkRectangle usableArea(GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_MONITOR(monitor)) {
        GdkRectangle work{};
        gdk_x11_monitor_get_workarea(monitor, &work);
        if (work.width > 0 && work.height > 0) area = work;
    }
#endif
    return area;
}

// The largest usable area of the display's monitors, or nothing when it has none. A window
// opens on a monitor the window manager picks; a size that fits none of them is the one that
// has to shrink, while a size that fits the largest is the user's to keep.
std::optional<GdkRectangle> largestArea(GdkDisplay* display) {
    std::optional<GdkRectangle> largest;
    GListModel* monitors = gdk_display_get_monitors(display);  // the display's own list
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        g_autoptr(GdkMonitor) monitor = GDK_MONITOR(g_list_model_get_item(monitors, i));
        const GdkRectangle area = usableArea(monitor);
        if (!largest || area.width * area.height > largest->width * largest->height) largest = area;
    }
    return largest;
}

struct Remembered {
    std::string path;
};
inline constexpr ObjectKey<Remembered> kRememberedKey{"quorvel-window-state"};

void store(GtkWindow* window, const Remembered& remembered) {
    WindowState state;
    // GTK keeps the size the user gave the window in its default size, also while the window
    // is maximised: that is the size to come back to.
    gtk_window_get_default_size(window, &state.width, &state.height);
    state.maximized = gtk_window_is_maximized(window);
    if (state.width <= 0 || state.height <= 0) return;
    writeWindowState(remembered.path, state);
}

}  // namespace

std::string defaultWindowStatePath() {
    g_autofree gchar* path = g_build_filename(g_get_user_state_dir(), "quorvel", "window-state.json", nullptr);
    return path;
}

std::optional<WindowState> readWindowState(const std::string& path) {
    g_autofree gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return std::nullopt;
    const nlohmann::json stored = nlohmann::json::parse(text, text + length, nullptr, false);
    if (!stored.is_object()) return std::nullopt;
    const std::optional<int> width = sideOf(stored, kWidth);
    const std::optional<int> height = sideOf(stored, kHeight);
    if (!width || !height) return std::nullopt;
    auto maximized = stored.find(kMaximized);
    return WindowState{*width, *height, maximized != stored.end() && maximized->is_boolean() && maximized->get<bool>()};
}

void writeWindowState(const std::string& path, const WindowState& state) {
    const nlohmann::json stored{{kWidth, state.width}, {kHeight, state.height}, {kMaximized, state.maximized}};
    try {
        bridge::createParentFolders(path);
        bridge::replaceFileContent(path, stored.dump(2) + "\n");
    } catch (const std::exception& e) {
        g_warning("cannot remember the window's size in %s: %s", path.c_str(), e.what());
    }
}

void rememberWindowState(GtkWindow* window, GtkApplication* app, const std::string& path, int fallbackWidth,
                         int fallbackHeight) {
    WindowState state{fallbackWidth, fallbackHeight, false};
    if (const std::optional<WindowState> stored = readWindowState(path)) state = *stored;
    if (const std::optional<GdkRectangle> area = largestArea(gtk_widget_get_display(GTK_WIDGET(window)))) {
        state.width = std::min(state.width, area->width);
        state.height = std::min(state.height, area->height);
    }
    gtk_window_set_default_size(window, state.width, state.height);
    if (state.maximized) gtk_window_maximize(window);

    Remembered& remembered = attach(window, kRememberedKey, std::make_unique<Remembered>(Remembered{path}));
    // Closed, the window is unrealized before it goes. Quitting the application ends the
    // process with its windows still there, so its shutdown stores the state too.
    g_signal_connect(window, "unrealize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         store(GTK_WINDOW(widget), *static_cast<Remembered*>(data));
                     }),
                     &remembered);
    if (!app) return;
    g_signal_connect_object(app, "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                                auto* shown = GTK_WINDOW(data);
                                const Remembered* kept = attached(shown, kRememberedKey);
                                if (kept && gtk_widget_get_realized(GTK_WIDGET(shown))) store(shown, *kept);
                            }),
                            window, G_CONNECT_DEFAULT);
}

}  // namespace quorvel
