// The main window's size and maximised state, kept across restarts in a small JSON file in
// the program's state folder, as GNOME applications keep theirs: read before the window is
// shown, written when it goes. The size kept is the unmaximised one, so a window that was
// maximised comes back maximised and unmaximises to the size the user gave it.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace quorvel {

struct WindowState {
    int width = 0;
    int height = 0;
    bool maximized = false;
};

// $XDG_STATE_HOME/quorvel/window-state.json.
std::string defaultWindowStatePath();

// The state stored at `path`; nothing when there is none or it is not a usable state (not
// JSON, a side that is not a positive number).
std::optional<WindowState> readWindowState(const std::string& path);

// Replaces the file at `path` with `state` atomically, creating its folder; a failure is
// logged and leaves the old file as it was.
void writeWindowState(const std::string& path, const WindowState& state);

// Gives `window`, not yet shown, the state stored at `path` (its size made to fit the
// largest monitor's work area), or `fallbackWidth` x `fallbackHeight` when none is stored,
// and stores its state there when it is unrealized or the application shuts down first.
void rememberWindowState(GtkWindow* window, GtkApplication* app, const std::string& path, int fallbackWidth,
                         int fallbackHeight);

}  // namespace quorvel
