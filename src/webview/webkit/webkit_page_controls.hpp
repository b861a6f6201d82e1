// What the window's keys and bars ask of a WebKitWebView, the same for the main view and
// for popups: history, reload, printing, zoom, find in page, and asking the page before its
// window closes.
#pragma once

#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "platform/glib_ptr.hpp"
#include "platform/task.hpp"

namespace quorvel::webview {

class WebKitPageState;

class WebKitPageControls {
public:
    // The controls of `page`'s view; its find matches and its closing itself are `page`'s
    // events.
    explicit WebKitPageControls(WebKitPageState& page) : page_(page) {}
    ~WebKitPageControls() { release(); }
    WebKitPageControls(const WebKitPageControls&) = delete;
    WebKitPageControls& operator=(const WebKitPageControls&) = delete;

    // The view the controls act on, from now on; its owner keeps it alive until release().
    void attach(WebKitWebView* view);
    // Forgets the view: every call does nothing from here on, and a pending question to
    // close is answered yes (the view is going anyway).
    void release();

    void reloadPage(bool bypassCache);
    void goBack();
    void goForward();
    void print();
    double zoomLevel() const;
    void setZoomLevel(double level);
    void find(const std::string& text, bool backwards);
    void finishFind();
    // Asks the page before its window closes; the page closing its window outside of this
    // question is its closedItself event.
    Task<bool> askToClose();

    // Called when the user answered a BeforeUnload question of the view: a question to close
    // that waits for it learns the answer (the engine itself only reports a yes).
    void beforeUnloadAnswered(bool leave);

private:
    static void onCountedMatches(WebKitFindController*, guint count, gpointer data);
    static void onWindowsChanged(GListModel* windows, guint position, guint removed, guint added, gpointer);
    static void onClose(WebKitWebView*, gpointer data);
    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);
    // Answers the pending question to close, if there is one.
    void settleClose(bool agreed);

    WebKitPageState& page_;
    WebKitWebView* view_ = nullptr;
    GlibPtr<WebKitPrintOperation> printing_;
    bool finding_ = false;
    unsigned matchCount_ = 0;
    // A question to close the view, waiting for the page's answer.
    std::optional<Deferred<bool>> pendingClose_;
    // When the user last chose to stay, in GLib's monotonic microseconds; 0: never.
    gint64 stayedAt_ = 0;
};

}  // namespace quorvel::webview
