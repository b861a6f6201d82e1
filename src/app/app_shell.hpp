// The program's only screen: the web view filling the window and, after an error report,
// an overlay with the error and a Retry button on top of it. Retry throws the web view away
// and starts a new one; a completed navigation clears the overlay.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "webview/embedded_windows_web_view.hpp"

namespace quorvel {

class AppShell {
public:
    AppShell(webview::WebViewProcessState& process, std::string appBaseUrl);
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    // The screen's root widget; it keeps the shell's state alive as long as it exists.
    GtkWidget* widget() const;

    // Shows `text` in the overlay, replacing what it showed; nothing removes the overlay.
    void setError(std::optional<std::string> text);
    // What the Retry button does: clears the error and replaces the web view, in one step.
    void retry();
    // Hears every error report of the current web view (nothing: a ready report).
    void setReportObserver(std::function<void(const std::optional<std::string>&)> observer);
    // Hears the title of the page on screen (empty while it has none): the current web
    // view's, at once and whenever it changes, and the new view's after Retry.
    void setTitleObserver(std::function<void(const std::string&)> observer);

    const std::optional<std::string>& error() const;
    int generation() const;
    // The overlay's parts while it shows (root is null otherwise), and the current web view
    // widget; for tests.
    GtkWidget* overlayRoot() const;
    GtkWidget* overlayBox() const;
    GtkWidget* retryButton() const;
    GtkWidget* webContainerWidget() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quorvel
