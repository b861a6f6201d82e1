// The application root: the window titled "quorvel", the Material theme, and the shell
// screen as its only content.
#pragma once

#include <gtk/gtk.h>

#include "platform/keyboard.hpp"
#include "webview/embedded_windows_web_view.hpp"

namespace quorvel {

class AppShell;
struct PageFeatureServices;

struct QuorvelApp {
    static constexpr const char* kTitle = "quorvel";
    static constexpr const char* kApplicationId = "org.quorvel.Desktop";

    webview::WebViewProcessState& process;
    HardwareKeyboard& keyboard;
    // Downloads, outside links, popups, script dialogs and the browser keys around the page;
    // null: the shell screen alone.
    const PageFeatureServices* features = nullptr;

    // Opens the main window of `app` showing the shell screen; the window owns the shell.
    GtkWindow* openWindow(GtkApplication* app) const;
    // The shell screen of a window opened by openWindow.
    static AppShell* shellOf(GtkWindow* window);
};

}  // namespace quorvel
