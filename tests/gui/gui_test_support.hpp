// What the GTK tests share: running the main loop for a while or until something holds, and
// finding widgets by the names the program gives them.
#pragma once

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <vector>

namespace quorvel::testing {

// Runs the main loop until `done` holds; false when `seconds` passed first. The limit only
// keeps a broken run from hanging: it is far beyond what any step needs.
template <typename Pred>
bool iterateUntil(Pred done, int seconds = 20) {
    const gint64 deadline = g_get_monotonic_time() + gint64{seconds} * G_USEC_PER_SEC;
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// Runs the main loop for `milliseconds`, so that pending work (a relayout, an idle) settles.
inline void runFor(int milliseconds) {
    const gint64 until = g_get_monotonic_time() + gint64{milliseconds} * 1000;
    while (g_get_monotonic_time() < until) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
}

// Every widget named `name` in the tree under `root` (root included), in depth-first order.
inline std::vector<GtkWidget*> allNamed(GtkWidget* root, const char* name) {
    std::vector<GtkWidget*> found;
    if (std::strcmp(gtk_widget_get_name(root), name) == 0) found.push_back(root);
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
        for (GtkWidget* inner : allNamed(child, name)) found.push_back(inner);
    }
    return found;
}

// The first widget named `name` under `root`, or null.
inline GtkWidget* findNamed(GtkWidget* root, const char* name) {
    std::vector<GtkWidget*> found = allNamed(root, name);
    return found.empty() ? nullptr : found.front();
}

// Types into the X window of `native` as a user would, without waiting: once the server
// shows the window, the pointer goes over it (with no window manager, that gives it the
// keyboard focus) and `keys` run, xdotool commands one per line ("key Escape"), in which
// "$1" stands for `argument`. False, with `error` set, when it cannot start.
inline bool typeIntoWindow(GtkNative* native, const std::string& keys, const std::string& argument, GError** error) {
    const std::string window = std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(native)));
    const std::string script = "until xwininfo -id " + window + " | grep -q IsViewable; do sleep 0.1; done\n" +
                               // From elsewhere: --sync waits for a motion, and a pointer already
                               // at the spot (a second call) would never make one.
                               "xdotool mousemove 0 0\n" + "xdotool mousemove --sync --window " + window + " 40 40\n" +
                               keys;
    const char* argv[] = {"sh", "-c", script.c_str(), "sh", argument.c_str(), nullptr};
    return g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                         error);
}

}  // namespace quorvel::testing
