// What the window's keys and bars ask of a WebKitWebView, the same for the main view and
// for popups: history, reload, printing, zoom, find in page, and asking the page before its
// window closes.
//
// Printing: the user's Ctrl+P and the page's own print() show GTK's print dialog, which WebKit
// runs in a loop of its own until it is answered (the page's print() waits for it). While it
// shows, the window may still be closed (the window's close keys reach it from the dialog, see
// PageEvents::printDialog): the dialog is dismissed first, and the page is asked only once WebKit
// is done with it, so that the view never goes while WebKit's loop still runs for it. The page's
// print requests count among its dialogs (WebKitPageState::dialogAnswered): from the third in a
// row a card asks first, with "Don't let this page open more dialogs" (the page's print()
// returns at once then; Print shows the dialog for the main frame); once the page's dialogs
// are stopped, its print() returns at once. A page's print() while one of its prints is under
// way returns at once too. The user's own Ctrl+P is never held back.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // The user's print (Ctrl+P): the print dialog for the page's main frame.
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
    static gboolean onPagePrint(WebKitWebView*, WebKitPrintOperation*, gpointer data);
    static void onWindowsChanged(GListModel* windows, guint position, guint removed, guint added, gpointer data);
    static void onPrintDialogGone(GtkWidget* dialog, gpointer data);
    // Runs the print dialog for the main frame until it is answered; `byPage`: the page's own
    // request, which the user let go from the card.
    void runPrintDialog(bool byPage);
    // The next print dialog that appears is the view's; watched until the loop runs again.
    void watchForPrintDialog(bool byPage);
    void stopWatching();
    // The card before a page's print that came after two of its dialogs in a row.
    void askBeforePagePrint(std::function<void()> silence);
    // Whether a print of the view is under way (its dialog, the card before it, or one about to show).
    bool printing() const { return printDialog_ || printAsked_ || watching_ || printLater_; }
    static void onClose(WebKitWebView*, gpointer data);
    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);
    // The page's beforeunload, once nothing holds it.
    Task<bool> askPage();
    // Answers the pending question to close, if there is one.
    void settleClose(bool agreed);

    WebKitPageState& page_;
    WebKitWebView* view_ = nullptr;
    GlibPtr<WebKitPrintOperation> printing_;
    gulong watching_ = 0;               // on GTK's list of windows while a print dialog is awaited
    guint watchEnds_ = 0;               // the idle that stops it
    GtkWidget* printDialog_ = nullptr;  // the view's print dialog while it shows
    bool printByPage_ = false;          // which the page asked for (one of its dialogs)
    bool printAsked_ = false;           // the card asks whether the page may print
    guint printLater_ = 0;              // the dialog the card let go, once its click is over
    bool closing_ = false;              // the window is being closed: the page prints no more
    // Questions to close that wait for the print dialog to go, settled once WebKit is done with it.
    std::vector<Deferred<bool>> printGone_;
    guint printGoneLater_ = 0;
    // Gone with the controls: what runs after a loop of WebKit's checks it first.
    std::shared_ptr<int> life_ = std::make_shared<int>();
    bool finding_ = false;
    unsigned matchCount_ = 0;
    // A question to close the view, waiting for the page's answer.
    std::optional<Deferred<bool>> pendingClose_;
    // When the user last chose to stay, in GLib's monotonic microseconds; 0: never.
    gint64 stayedAt_ = 0;
};

}  // namespace quorvel::webview
