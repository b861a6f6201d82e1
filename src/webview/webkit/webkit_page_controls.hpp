// What the window's keys and bars ask of a WebKitWebView, the same for the main view and
// for popups: history, reload, printing, zoom, find in page, and asking the page before its
// window closes.
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "platform/glib_ptr.hpp"
#include "webview/web_view_engine.hpp"

namespace quorvel::webview {

class WebKitPageControls {
public:
    WebKitPageControls() = default;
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
    Subscription onFindMatches(std::function<void(unsigned)> listener) { return findMatches_.add(std::move(listener)); }
    Task<bool> askToClose();

    // Raised when the page closes its own window (window.close()) outside of askToClose().
    Subscription onPageClosedItself(std::function<void()> listener) { return closedItself_.add(std::move(listener)); }

private:
    static void onCountedMatches(WebKitFindController*, guint count, gpointer data);
    static void onWindowsChanged(GListModel* windows, guint position, guint removed, guint added, gpointer);
    static void onClose(WebKitWebView*, gpointer data);

    WebKitWebView* view_ = nullptr;
    GlibPtr<WebKitPrintOperation> printing_;
    bool finding_ = false;
    unsigned matchCount_ = 0;
    ListenerList<unsigned> findMatches_;
    ListenerList<> closedItself_;
};

// A view class of the engine (`Base` derives from PageControls) whose window operations are
// its WebKitPageControls': the main view's controller and the popups' pages share them.
template <typename Base>
class WithWebKitPageControls : public Base {
public:
    void goBack() override { controls_.goBack(); }
    void goForward() override { controls_.goForward(); }
    void print() override { controls_.print(); }
    double zoomLevel() const override { return controls_.zoomLevel(); }
    void setZoomLevel(double level) override { controls_.setZoomLevel(level); }
    void find(std::string text, bool backwards) override { controls_.find(text, backwards); }
    void finishFind() override { controls_.finishFind(); }
    Task<bool> askToClose() override { return controls_.askToClose(); }

protected:
    WebKitPageControls controls_;
};

// Called when the user answered a BeforeUnload question of `view`: a question to close that
// waits for it learns the answer (the engine itself only reports a yes).
void beforeUnloadAnswered(WebKitWebView* view, bool leave);

}  // namespace quorvel::webview
