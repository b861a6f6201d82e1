// The application root: the main window, in the Material theme, with the shell screen as its
// page and what a window offers around it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "webview/embedded_windows_web_view.hpp"
#include "webview/page_failure.hpp"

namespace quorvel {

class AppShell;
struct PageFeatureServices;

struct QuorvelApp {
    static constexpr const char* kTitle = "quorvel";
    static constexpr const char* kApplicationId = "org.quorvel.Desktop";

    webview::WebViewProcessState& process;
    std::string entryUrl;
    // Downloads, outside links, popups, script dialogs and the window's keys around the page;
    // null: the shell screen alone.
    const PageFeatureServices* features = nullptr;
    // A title kept whatever the page shows; nothing: the page's own, the program's name
    // while the page has none.
    std::optional<std::string> fixedTitle;
    // Every report of the shell screen: a failure, or nothing for a page shown.
    std::function<void(const std::optional<webview::PageFailure>&)> onShellReport;
    // Where the window's size and maximised state are kept across restarts; empty: not kept.
    std::string windowStateFile;
    // What the page's title is preceded by in the window's title (the unread count); none: nothing.
    std::function<std::string()> titlePrefix;

    // Opens the main window of `app` showing the shell screen, at `startUrl` (a page of the
    // application) or, when it is empty, at the entry address; the window owns the shell.
    GtkWindow* openWindow(GtkApplication* app, const std::string& startUrl = {}) const;
    // The main window of `app`, null while it has none (popups are not it).
    static GtkWindow* mainWindowOf(GtkApplication* app);
    // The shell screen of a window opened by openWindow.
    static AppShell* shellOf(GtkWindow* window);
    // Sets the title of a window opened by openWindow again, after its titlePrefix changed.
    static void retitle(GtkWindow* window);
};

}  // namespace quorvel
