// The program's only screen: the web view filling the window and, when the page cannot be
// shown, the failure overlay on top of it (browser_ui/failure_overlay.hpp), which says why
// and brings the page back. Starting again throws the web view away and starts a new one at
// the address that failed when it is the application's (the entry address otherwise); a
// completed navigation clears the overlay.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser_ui/failure_overlay.hpp"
#include "webview/embedded_windows_web_view.hpp"

namespace quorvel {

class AppShell {
public:
    // The first web view starts at `firstLoad`, a page of the application, when it is not empty.
    AppShell(webview::WebViewProcessState& process, std::string appBaseUrl, std::string firstLoad = {});
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    // The screen's root widget; it keeps the shell's state alive as long as it exists.
    GtkWidget* widget() const;

    // Shows `failure` in the overlay, replacing what it showed; nothing removes the overlay.
    void setError(std::optional<webview::PageFailure> failure);
    // What the Retry button does: clears the failure and replaces the web view, in one step.
    void retry();
    // Shows `address`, a page of the application: the current page navigates there, its
    // beforeunload asked as for any navigation; while the overlay shows a failure, or before
    // the view exists, a new web view starts there, as Retry does.
    void open(const std::string& address);
    // Hears every error report of the current web view (nothing: a ready report).
    void setReportObserver(std::function<void(const std::optional<std::string>&)> observer);
    // Hears the title of the page on screen (empty while it has none): the current web
    // view's, at once and whenever it changes, and the new view's after Retry.
    void setTitleObserver(std::function<void(const std::string&)> observer);

    // Hears which page the screen shows: the current web view's, at once and after each Retry.
    void setPageObserver(std::function<void(webview::Page*)> observer);

    // Hears every report of the current web view: a failure, or nothing for a page shown.
    void setReportObserver(std::function<void(const std::optional<webview::PageFailure>&)> observer);

    const std::optional<webview::PageFailure>& error() const;
    int generation() const;
    // The overlay, its parts while it shows (root is null otherwise), and the current web
    // view widget; for tests.
    const PageFailureOverlay& overlay() const;
    GtkWidget* overlayRoot() const;
    GtkWidget* overlayBox() const;
    GtkWidget* retryButton() const;
    GtkWidget* webContainerWidget() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quorvel
