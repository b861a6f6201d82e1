// The WebKitGTK engine's object for one view, the main one and each popup alike: it connects
// the view's signals with itself as their data and keeps what the engine knows of the view
// in typed members (the window's controls, how its loads end, its sign-in gate, the frames
// about to ask for a permission, its menu's Undo state, the downloads the user places, and
// for a popup its opener and size). What the view asks or reports goes to its Page's events
// (page.hpp), heard by the window that shows it.
#pragma once

#include <webkit/webkit.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/glib_ptr.hpp"
#include "webview/page.hpp"
#include "webview/sign_in_gate.hpp"
#include "webview/webkit/webkit_clipboard.hpp"
#include "webview/webkit/webkit_load_reports.hpp"
#include "webview/webkit/webkit_page_controls.hpp"

namespace quorvel::webview {

class WebKitPageState;

// What the engine's pages share: what the program set for every view, where notifications
// go, and which page each of the engine's views is.
class WebKitPageHost {
public:
    virtual ~WebKitPageHost() = default;

    // The program's own items at the end of the page's own context menu.
    struct PageMenuItem {
        std::string label;
        std::string action;  // an action of the default GApplication
    };
    virtual const std::vector<PageMenuItem>& pageMenuItems() const = 0;
    // Null while nobody remembers answers.
    virtual const PermissionMemory* permissionMemory() const = 0;
    // A notification nobody keeps is dropped.
    virtual void notification(std::shared_ptr<PageNotification> notification) = 0;

    // The page of `view` while it is attached to it; null for any other view.
    WebKitPageState* pageOf(WebKitWebView* view) const {
        auto it = pages_.find(view);
        return it == pages_.end() ? nullptr : it->second;
    }

private:
    friend class WebKitPageState;
    std::unordered_map<WebKitWebView*, WebKitPageState*> pages_;
};

// A frame of the view that said it is about to ask for a permission.
struct FrameNote {
    std::string category;
    std::string origin;
    gint64 time;  // GLib's monotonic clock
};

class WebKitPageState {
public:
    // `page` is the Page this state speaks for; both must outlive it.
    WebKitPageState(WebKitPageHost& host, Page& page);
    ~WebKitPageState();
    WebKitPageState(const WebKitPageState&) = delete;
    WebKitPageState& operator=(const WebKitPageState&) = delete;

    // Connects every handler of the view to this page; its owner keeps the view alive until
    // release(), which disconnects them.
    void attach(WebKitWebView* view);
    void release();

    WebKitWebView* view() const { return view_; }
    WebKitPageHost& host() const { return host_; }
    PageEvents& events() const { return page_.events(); }

    // The user, or the program for the user, starts a new top-level load: once it has
    // started, realms the user declined are asked again.
    // The user's load also lets the page open dialogs again.
    void userStartsLoad() {
        signInGate()->userLoadRequested();
        dialogsInARow_ = 0;
        dialogsSilenced_ = false;
    }
    // The page's own dialogs (alert, confirm, prompt, and its print requests) come under one
    // rule, as in browsers: once the user asked that the page open no more, they are answered
    // at once (alert with nothing, confirm with false, prompt with null, print() with no
    // dialog) until the user starts a load.
    bool dialogsSilenced() const { return dialogsSilenced_; }
    // One of them was answered.
    void dialogAnswered() { ++dialogsInARow_; }
    // For one about to show: from the third in a row, what "Don't let this page open more
    // dialogs" calls (safe after the page is gone); before that, nothing.
    std::function<void()> dialogSilencer();
    // Made at the first question (or load) and kept as long as the page.
    const std::shared_ptr<SignInGate>& signInGate();
    bool hasSignInGate() const { return signInGate_ != nullptr; }

    // The origin a permission request of `category` ("notifications", "geolocation", ...) is
    // asked in the name of: the frame that noted it last, if any, which is then forgotten.
    std::optional<std::string> takeFrameNote(std::string_view category);
    void noteFrame(const std::string& category, const std::string& origin);

    // Whether Undo and Redo could run, as the engine last answered (the context menu's).
    bool canUndo = false;
    bool canRedo = false;

    // A download the user asked to place themselves ("Save Image As"); the mark is taken
    // when the engine asks where the download goes.
    void markUserPlacesDownload(WebKitDownload* download);
    bool takeUserPlacesDownload(WebKitDownload* download);

    // For a popup: the view that opened it (weak) and whether its window.open call set a
    // geometry. For every view: whether it has shown a page of its own.
    void setOpener(WebKitWebView* opener);
    bool isPopup() const { return popup_; }
    GlibPtr<WebKitWebView> opener() const;
    bool sized = false;
    bool committed = false;

    // Whether the user has pressed a key or a button in the view since its document was
    // committed (the page's sticky activation, as browsers have it): until then a page may
    // not keep its window open with "Leave this page?".
    bool userActivated() const { return userActivated_; }
    // Whether the page may start a window or a download now: the user pressed a key or a
    // button in it a moment ago (its transient activation), or it has not started one of
    // that kind on its own since its document was committed (the one each load may start,
    // which this takes), or its site may (the user said so), or the user let this one go from
    // the notice of it held back.
    bool mayStart(HeldAction what);
    // What the window hears when the page's `what` at `url` was held back; its `allow` opens
    // the window's address or downloads it again (named `name`, when the download had one),
    // and lets that one through mayStart.
    HeldRequest heldRequest(HeldAction what, std::string url, std::string name = {});
    // The name a download let go from the notice keeps (its first start's), taken when the
    // engine asks where it goes; nothing for any other download.
    std::optional<std::string> takeReleasedDownloadName(WebKitDownload* download);
    // Whether the user pressed a key or a button in the view a moment ago.
    bool transientActivation() const;

    WebKitPageControls controls;
    WebKitLoadReports loads;

private:
    static void onTitle(WebKitWebView*, GParamSpec*, gpointer data);
    static gboolean onInput(GtkEventControllerLegacy*, GdkEvent* event, gpointer data);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);

    WebKitPageHost& host_;
    Page& page_;
    WebKitWebView* view_ = nullptr;
    std::shared_ptr<SignInGate> signInGate_;
    std::deque<FrameNote> frameNotes_;  // oldest first
    std::vector<GlibPtr<WebKitDownload>> userPlaced_;
    std::vector<std::pair<GlibPtr<WebKitDownload>, std::string>> releasedNames_;
    bool popup_ = false;
    GWeakRef opener_{};
    GtkEventController* input_ = nullptr;  // on the view, while attached
    bool userActivated_ = false;
    gint64 lastInput_ = 0;        // GLib's monotonic clock: the user's last key or button
    gint64 loadStarted_ = 0;      // and the start of the last top-level load
    bool startedWindow_ = false;  // on its own, since the last commit
    bool startedDownload_ = false;
    int releasedWindows_ = 0;  // let go by the user, not yet started
    int releasedDownloads_ = 0;
    int dialogsInARow_ = 0;  // answered since the user last started a load
    bool dialogsSilenced_ = false;
};

// A Page of the engine (`Base` derives from Page) whose operations are its WebKitPageState's:
// the main view's controller and the popups' pages share them.
template <typename Base>
class WithWebKitPage : public Base {
public:
    NativeView nativeView() override { return state_.view() ? GTK_WIDGET(state_.view()) : nullptr; }
    std::string currentUrl() const override {
        const char* uri = state_.view() ? webkit_web_view_get_uri(state_.view()) : nullptr;
        return uri ? uri : "";
    }
    std::string title() const override {
        const char* title = state_.view() ? webkit_web_view_get_title(state_.view()) : nullptr;
        return title ? title : "";
    }
    void goBack() override { state_.controls.goBack(); }
    void goForward() override { state_.controls.goForward(); }
    void print() override { state_.controls.print(); }
    void paste() override {
        if (state_.view()) pasteFromClipboard(state_.view());
    }
    double zoomLevel() const override { return state_.controls.zoomLevel(); }
    void setZoomLevel(double level) override { state_.controls.setZoomLevel(level); }
    void find(std::string text, bool backwards) override { state_.controls.find(text, backwards); }
    void finishFind() override { state_.controls.finishFind(); }
    Task<bool> askToClose() override { return state_.controls.askToClose(); }

protected:
    explicit WithWebKitPage(WebKitPageHost& host) : state_(host, *this) {}

    WebKitPageState state_;
};

// A link `state`'s view does not show itself, as its page reports it; `userClickedWebLink`
// as in OutsideLink.
OutsideLink outsideLinkOf(WebKitWebView* view, const std::string& url, bool userClickedWebLink);

}  // namespace quorvel::webview
