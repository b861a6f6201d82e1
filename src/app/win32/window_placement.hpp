// The main window's size and maximised state, kept between runs in a small JSON file in the
// user's local application data folder: read before the window shows, written when it is
// closed. Sizes are logical pixels (96 DPI), so the window keeps its size on a monitor of
// another scale; the size kept is the unmaximised one.
#pragma once

#include <windows.h>

#include <string>

namespace quorvel::win32 {

struct WindowPlacement {
    int width = 0;  // 0: nothing kept
    int height = 0;
    bool maximized = false;
};

// "quorvel\window-state.json" in the user's local application data folder.
std::wstring defaultPlacementFile();

// What `file` holds; nothing kept when it is missing or unreadable.
WindowPlacement readPlacement(const std::wstring& file);

// Writes the placement of `window` to `file`, atomically; a failure leaves the old file.
void savePlacement(HWND window, const std::wstring& file);

}  // namespace quorvel::win32
