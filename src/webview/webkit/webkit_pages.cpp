#include "webview/webkit/webkit_pages.hpp"

#include <webkit/webkit.h>

#include <utility>

#include "platform/glib_ptr.hpp"
#include "webview/webkit/webkit_downloads.hpp"
#include "webview/webview_navigation_policy.hpp"

namespace quorvel::webview {

namespace {

std::optional<std::string> originOfView(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? webOriginOf(uri) : std::nullopt;
}

OutsideLink outsideLink(WebKitWebView* view, const std::string& url, bool userClickedWebLink) {
    return OutsideLink{url, parseEntryAddress(url).scheme, originOfView(view), userClickedWebLink};
}

// A related view in a window of its own; see PopupPage.
class WebKitPopupPage final : public PopupPage {
public:
    explicit WebKitPopupPage(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {
        g_signal_connect(view_.get(), "notify::title", G_CALLBACK(&WebKitPopupPage::onTitle), this);
        g_signal_connect(view_.get(), "close", G_CALLBACK(&WebKitPopupPage::onCloseRequested), this);
    }
    ~WebKitPopupPage() override { close(); }
    WebKitPopupPage(const WebKitPopupPage&) = delete;
    WebKitPopupPage& operator=(const WebKitPopupPage&) = delete;

    void* display() override { return view_ ? GTK_WIDGET(view_.get()) : nullptr; }
    std::string title() const override {
        const char* title = view_ ? webkit_web_view_get_title(view_.get()) : nullptr;
        return title ? title : "";
    }
    std::optional<std::pair<int, int>> requestedSize() const override {
        if (!view_) return std::nullopt;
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
        g_signal_handlers_disconnect_by_data(view_.get(), this);
        view_.reset();
    }

private:
    static void onTitle(WebKitWebView*, GParamSpec*, gpointer data) {
        auto* self = static_cast<WebKitPopupPage*>(data);
        self->titleListeners_.emit(self->title());
    }
    static void onCloseRequested(WebKitWebView*, gpointer data) {
        static_cast<WebKitPopupPage*>(data)->closeListeners_.emit();
    }

    GlibPtr<WebKitWebView> view_;
    ListenerList<std::string> titleListeners_;
    ListenerList<> closeListeners_;
};

void onReadyToShow(WebKitWebView* view, gpointer data) {
    auto* sink = static_cast<PageEventSink*>(data);
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&onReadyToShow), data);
    sink->popup(std::make_shared<WebKitPopupPage>(view));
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
        case NewWindowPlace::Outside: sink->outsideLink(outsideLink(view, url, false)); return nullptr;
        case NewWindowPlace::Browser: sink->outsideLink(outsideLink(view, url, true)); return nullptr;
        case NewWindowPlace::Popup: break;
    }
    // Related to the opener: the same web process and profile, so window.opener works. Its
    // own, empty user content: no desktop API in a popup.
    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    auto* popup =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "settings",
                                     webkit_web_view_get_settings(view), "user-content-manager", content, nullptr));
    connectPageBehaviour(popup, sink);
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
    static_cast<PageEventSink*>(data)->outsideLink(outsideLink(view, url, false));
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
    request.answer = [held](bool accepted, const std::string& text) { held->answer(accepted, text); };
    static_cast<PageEventSink*>(data)->scriptDialog(request);
    // Whoever took the request holds the dialog now; nobody did: it is dismissed here.
    return TRUE;
}

gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer data) {
    replaceContextMenuSaveItems(view, menu, hit);
    GApplication* application = g_application_get_default();
    bool separated = false;
    for (const auto& item : static_cast<PageEventSink*>(data)->pageMenuItems()) {
        GAction* action =
            application ? g_action_map_lookup_action(G_ACTION_MAP(application), item.action.c_str()) : nullptr;
        if (!action) continue;
        if (!std::exchange(separated, true)) webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        webkit_context_menu_append(menu,
                                   webkit_context_menu_item_new_from_gaction(action, item.label.c_str(), nullptr));
    }
    return FALSE;
}

}  // namespace

void connectPageBehaviour(WebKitWebView* view, PageEventSink* sink) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), sink);
    g_signal_connect(view, "create", G_CALLBACK(onCreate), sink);
    g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), sink);
    connectPermissionHandlers(view, sink);
    g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), sink);
}

}  // namespace quorvel::webview
