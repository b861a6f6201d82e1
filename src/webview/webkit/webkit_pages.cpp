#include "webview/webkit/webkit_pages.hpp"

#include <webkit/webkit.h>

#include <utility>

#include "platform/glib_ptr.hpp"
#include "webview/webkit/webkit_context_menu.hpp"
#include "webview/webkit/webkit_downloads.hpp"
#include "webview/webkit/webkit_file_chooser.hpp"
#include "webview/webkit/webkit_load_reports.hpp"
#include "webview/webkit/webkit_page_controls.hpp"
#include "webview/webkit/webkit_sign_in.hpp"
#include "webview/webview_navigation_policy.hpp"

namespace quorvel::webview {

namespace {

std::optional<std::string> originOfView(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? webOriginOf(uri) : std::nullopt;
}

// Set on a popup's view: the page object, while it lives, and whether the window.open call
// named a size.
constexpr const char* kPopupPageKey = "quorvel-popup-page";
constexpr const char* kSizedKey = "quorvel-popup-sized";
// Set on a popup's view until it is shown: the view that opened it.
constexpr const char* kOpenerKey = "quorvel-popup-opener";

// A related view in a window of its own; see PopupPage.
class WebKitPopupPage final : public WithWebKitPageControls<PopupPage> {
public:
    WebKitPopupPage(WebKitWebView* view, WebKitWebView* opener) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {
        g_weak_ref_init(&opener_, opener);
        g_object_set_data(G_OBJECT(view_.get()), kPopupPageKey, this);
        g_signal_connect(view_.get(), "notify::title", G_CALLBACK(&WebKitPopupPage::onTitle), this);
        g_signal_connect(view_.get(), "load-changed", G_CALLBACK(&WebKitPopupPage::onLoadChanged), this);
        controls_.attach(view_.get());
        loads_.attach(view_.get());
        closedItself_ = controls_.onPageClosedItself([this] { closeListeners_.emit(); });
    }
    ~WebKitPopupPage() override {
        close();
        g_weak_ref_clear(&opener_);
    }
    WebKitPopupPage(const WebKitPopupPage&) = delete;
    WebKitPopupPage& operator=(const WebKitPopupPage&) = delete;

    static WebKitPopupPage* of(WebKitWebView* view) {
        return static_cast<WebKitPopupPage*>(g_object_get_data(G_OBJECT(view), kPopupPageKey));
    }

    void* display() override { return view_ ? GTK_WIDGET(view_.get()) : nullptr; }
    void* opener() override {
        // The opener's widget stays alive while its window shows it; a weak look is enough.
        g_autoptr(GObject) opener = G_OBJECT(g_weak_ref_get(&opener_));
        return opener;
    }
    std::string title() const override {
        const char* title = view_ ? webkit_web_view_get_title(view_.get()) : nullptr;
        return title ? title : "";
    }
    std::optional<std::pair<int, int>> requestedSize() const override {
        if (!view_ || !g_object_get_data(G_OBJECT(view_.get()), kSizedKey)) return std::nullopt;
        GdkRectangle geometry{};
        webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view_.get()), &geometry);
        if (geometry.width <= 0 || geometry.height <= 0) return std::nullopt;
        return std::make_pair(geometry.width, geometry.height);
    }
    Subscription onTitleChanged(std::function<void(std::string)> listener) override {
        return titleListeners_.add(std::move(listener));
    }
    Subscription onClose(std::function<void()> listener) override { return closeListeners_.add(std::move(listener)); }
    void close() override {
        if (!view_) return;
        controls_.release();
        loads_.release();
        loads_.clear();
        g_signal_handlers_disconnect_by_data(view_.get(), this);
        g_object_set_data(G_OBJECT(view_.get()), kPopupPageKey, nullptr);
        view_.reset();
    }

    void reloadPage(bool bypassCache) override { controls_.reloadPage(bypassCache); }
    Subscription onFindMatches(std::function<void(unsigned)> listener) override {
        return controls_.onFindMatches(std::move(listener));
    }
    Subscription onLoadFailure(std::function<void(LoadFailure)> listener) override {
        return loads_.onFailure(std::move(listener));
    }
    Subscription onLoadCompleted(std::function<void()> listener) override {
        return loads_.onCompleted(std::move(listener));
    }
    void load(const std::string& url) override {
        if (!view_) return;
        userStartsLoad(view_.get());
        webkit_web_view_load_uri(view_.get(), url.c_str());
    }

    // A window opened for a download has shown nothing and never will: its first navigation
    // became the download. It goes, as the page had closed it.
    bool closeIfDownloadOnly() {
        if (committed_) return false;
        closeListeners_.emit();
        return true;
    }

private:
    static void onTitle(WebKitWebView*, GParamSpec*, gpointer data) {
        auto* self = static_cast<WebKitPopupPage*>(data);
        self->titleListeners_.emit(self->title());
    }
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebKitPopupPage*>(data)->committed_ = true;
    }

    GlibPtr<WebKitWebView> view_;
    GWeakRef opener_;
    WebKitLoadReports loads_;
    bool committed_ = false;  // a page of its own has been shown
    ListenerList<std::string> titleListeners_;
    ListenerList<> closeListeners_;
    Subscription closedItself_;
};

void onReadyToShow(WebKitWebView* view, gpointer data) {
    auto* sink = static_cast<PageEventSink*>(data);
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&onReadyToShow), data);
    auto* opener = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(view), kOpenerKey));
    sink->popup(std::make_shared<WebKitPopupPage>(view, opener));
    // The page holds its own reference now; the one taken at creation goes.
    g_object_unref(view);
}

GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto* sink = static_cast<PageEventSink*>(data);
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = target ? target : "";
    const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         webkit_navigation_action_is_user_gesture(action);
    switch (newWindowPlace(originOfView(view), url, clicked)) {
        case NewWindowPlace::Outside: sink->outsideLink(outsideLinkOf(view, url, false)); return nullptr;
        case NewWindowPlace::Browser: sink->outsideLink(outsideLinkOf(view, url, true)); return nullptr;
        case NewWindowPlace::Popup: break;
    }
    // Related to the opener: the same web process and profile, so window.opener works. Its
    // own, empty user content: no desktop API in a popup.
    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    auto* popup =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "settings",
                                     webkit_web_view_get_settings(view), "user-content-manager", content, nullptr));
    connectPageBehaviour(popup, sink);
    // window.open("...", "", "width=...,height=...") is a script's request with a size; a link
    // (target="_blank", "Open Link in New Window") and a bare window.open name none, whatever
    // geometry the engine proposes for them.
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
        g_signal_connect(webkit_web_view_get_window_properties(popup), "notify::geometry",
                         G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                             g_object_set_data(G_OBJECT(data), kSizedKey, GINT_TO_POINTER(1));
                         }),
                         popup);
    }
    g_object_set_data(G_OBJECT(popup), kOpenerKey, view);
    // Held until it is ready to show (or gone); WebKit takes the floating reference.
    g_object_ref(popup);
    g_signal_connect(popup, "ready-to-show", G_CALLBACK(onReadyToShow), sink);
    return GTK_WIDGET(popup);
}

gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = target ? target : "";
    const EntryAddress address = parseEntryAddress(url);
    if (!address.parses || engineShowsScheme(address.scheme)) return FALSE;
    // Another program's link: never a load (nor a load error); the shell asks the user.
    webkit_policy_decision_ignore(decision);
    static_cast<PageEventSink*>(data)->outsideLink(outsideLinkOf(view, url, false));
    return TRUE;
}

// A script dialog the page waits on, until it is answered or every copy of the request is
// gone (which dismisses it).
class HeldScriptDialog {
public:
    explicit HeldScriptDialog(WebKitScriptDialog* dialog) : dialog_(webkit_script_dialog_ref(dialog)) {}
    ~HeldScriptDialog() { answer(false, {}); }
    HeldScriptDialog(const HeldScriptDialog&) = delete;
    HeldScriptDialog& operator=(const HeldScriptDialog&) = delete;

    void answer(bool accepted, const std::string& text) {
        if (!dialog_) return;
        switch (webkit_script_dialog_get_dialog_type(dialog_.get())) {
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                webkit_script_dialog_confirm_set_confirmed(dialog_.get(), accepted);
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT:
                // Left unset, prompt() returns null: the user cancelled.
                if (accepted) webkit_script_dialog_prompt_set_text(dialog_.get(), text.c_str());
                break;
            case WEBKIT_SCRIPT_DIALOG_ALERT: break;
        }
        webkit_script_dialog_close(dialog_.get());
        dialog_.reset();
    }

private:
    GlibPtr<WebKitScriptDialog, webkit_script_dialog_unref> dialog_;
};

ScriptDialogKind scriptDialogKind(WebKitScriptDialogType type) {
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: return ScriptDialogKind::Confirm;
        case WEBKIT_SCRIPT_DIALOG_PROMPT: return ScriptDialogKind::Prompt;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: return ScriptDialogKind::BeforeUnload;
        case WEBKIT_SCRIPT_DIALOG_ALERT: break;
    }
    return ScriptDialogKind::Alert;
}

// TRUE always: WebKit's own dialog is titled with the page's whole address.
gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    auto held = std::make_shared<HeldScriptDialog>(dialog);
    ScriptDialogRequest request;
    request.kind = scriptDialogKind(webkit_script_dialog_get_dialog_type(dialog));
    const char* message = webkit_script_dialog_get_message(dialog);
    request.message = message ? message : "";
    if (request.kind == ScriptDialogKind::Prompt) {
        const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
        request.defaultText = text ? text : "";
    }
    request.origin = originOfView(view);
    request.display = view;
    const bool leaving = request.kind == ScriptDialogKind::BeforeUnload;
    GlibPtr<WebKitWebView> asking(WEBKIT_WEB_VIEW(g_object_ref(view)));
    request.answer = [held, leaving, asking = std::make_shared<GlibPtr<WebKitWebView>>(std::move(asking))](
                         bool accepted, const std::string& text) {
        held->answer(accepted, text);
        // A question to close the window waits for this answer.
        if (leaving) beforeUnloadAnswered(asking->get(), accepted);
    };
    static_cast<PageEventSink*>(data)->scriptDialog(request);
    // Whoever took the request holds the dialog now; nobody did: it is dismissed here.
    return TRUE;
}

// WebKit reports what is under the pointer each time it changes (a link, an image, editable
// text, ...); the link's address, or none, is what the window shows.
void onMouseTargetChanged(WebKitWebView* view, WebKitHitTestResult* hit, guint, gpointer data) {
    const char* uri = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
    static_cast<PageEventSink*>(data)->linkHovered(HoveredLink{uri ? uri : "", view});
}

}  // namespace

OutsideLink outsideLinkOf(WebKitWebView* view, const std::string& url, bool userClickedWebLink) {
    return OutsideLink{url, parseEntryAddress(url).scheme, originOfView(view), userClickedWebLink, view};
}

WebKitWebView* downloadWindowView(WebKitWebView* view) {
    WebKitPopupPage* popup = view ? WebKitPopupPage::of(view) : nullptr;
    if (!popup) return view;
    auto* opener = static_cast<WebKitWebView*>(popup->opener());
    if (!popup->closeIfDownloadOnly() || !opener) return view;
    return opener;
}

void connectPageBehaviour(WebKitWebView* view, PageEventSink* sink) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), sink);
    g_signal_connect(view, "create", G_CALLBACK(onCreate), sink);
    connectContextMenu(view, sink);
    connectFileChooser(view);
    connectPermissionHandlers(view, sink);
    connectClientCertificateHandlers(view, sink);
    g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), sink);
    connectSignIn(view, sink);
    g_signal_connect(view, "mouse-target-changed", G_CALLBACK(onMouseTargetChanged), sink);
}

}  // namespace quorvel::webview
