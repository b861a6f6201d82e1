#include "webview/webkit/webkit_popups.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/glib_ptr.hpp"
#include "webview/webkit/webkit_page.hpp"
#include "webview/webkit/webkit_view_tiles.hpp"
#include "webview/webview_navigation_policy.hpp"

namespace quorvel::webview {

namespace {

// A related view in a window of its own; see PopupPage.
class WebKitPopupPage final : public WithWebKitPage<PopupPage> {
public:
    WebKitPopupPage(WebKitPageHost& host, WebKitWebView* view, WebKitWebView* opener)
        : WithWebKitPage(host), view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {
        state_.attach(view_.get());
        state_.setOpener(opener);
    }
    ~WebKitPopupPage() override { close(); }
    WebKitPopupPage(const WebKitPopupPage&) = delete;
    WebKitPopupPage& operator=(const WebKitPopupPage&) = delete;

    // window.open("...", "", "width=...,height=...") is a script's request with a size; a link
    // (target="_blank", "Open Link in New Window") and a bare window.open name none, whatever
    // geometry the engine proposes for them.
    void watchRequestedSize() {
        g_signal_connect(webkit_web_view_get_window_properties(view_.get()), "notify::geometry",
                         G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                             static_cast<WebKitPageState*>(data)->sized = true;
                         }),
                         &state_);
    }

    WebKitPageState& state() { return state_; }

    std::optional<std::pair<int, int>> requestedSize() const override {
        if (!view_ || !state_.sized) return std::nullopt;
        GdkRectangle geometry{};
        webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view_.get()), &geometry);
        if (geometry.width <= 0 || geometry.height <= 0) return std::nullopt;
        return std::make_pair(geometry.width, geometry.height);
    }
    void close() override {
        if (!view_) return;
        state_.release();
        events().clear();
        view_.reset();
    }

    void reloadPage(bool bypassCache) override { state_.controls.reloadPage(bypassCache); }
    void load(const std::string& url) override {
        if (!view_) return;
        state_.userStartsLoad();
        webkit_web_view_load_uri(view_.get(), url.c_str());
    }

private:
    GlibPtr<WebKitWebView> view_;
};

// A new window's page, from its creation until it is ready to show.
using Unready = std::shared_ptr<WebKitPopupPage>;

void onReadyToShow(WebKitWebView* view, gpointer data) {
    const Unready page = *static_cast<Unready*>(data);
    // Frees `data`.
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&onReadyToShow), data);
    // The opener's window opens it; with no window (or no opener) left, the page goes here.
    const GlibPtr<WebKitWebView> opener = page->state().opener();
    if (WebKitPageState* openerPage = opener ? page->state().host().pageOf(opener.get()) : nullptr) {
        openerPage->events().popup.emit(page);
    }
}

GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto* opener = static_cast<WebKitPageState*>(data);
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = target ? target : "";
    const char* shown = webkit_web_view_get_uri(view);
    const std::optional<std::string> origin = shown ? webOriginOf(shown) : std::nullopt;
    const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         webkit_navigation_action_is_user_gesture(action);
    switch (newWindowPlace(origin, url, clicked)) {
        case NewWindowPlace::Outside:
            opener->events().outsideLink.emit(outsideLinkOf(view, url, false));
            return nullptr;
        case NewWindowPlace::Browser: opener->events().outsideLink.emit(outsideLinkOf(view, url, true)); return nullptr;
        case NewWindowPlace::Popup: break;
    }
    // A window nobody asked for: one per load may open, as browsers let pages do.
    if (!webkit_navigation_action_is_user_gesture(action) && !opener->mayStart(HeldAction::Window)) {
        opener->events().held.emit(opener->heldRequest(HeldAction::Window, url));
        return nullptr;
    }
    // Related to the opener: the same web process and profile, so window.opener works. Its
    // own, empty user content: no desktop API in a popup.
    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    auto* popup =
        WEBKIT_WEB_VIEW(g_object_new(quorvelWebViewType(), "related-view", view, "settings",
                                     webkit_web_view_get_settings(view), "user-content-manager", content, nullptr));
    auto page = std::make_shared<WebKitPopupPage>(opener->host(), popup, view);
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
        page->watchRequestedSize();
    }
    // The page holds the view until it is ready to show; WebKit takes the floating reference.
    g_signal_connect_data(
        popup, "ready-to-show", G_CALLBACK(onReadyToShow), new Unready(std::move(page)),
        [](gpointer data, GClosure*) { delete static_cast<Unready*>(data); }, GConnectFlags{});
    return GTK_WIDGET(popup);
}

}  // namespace

void connectPopups(WebKitWebView* view, WebKitPageState* page) {
    g_signal_connect(view, "create", G_CALLBACK(onCreate), page);
}

WebKitPageState* downloadWindowPage(WebKitPageState* page) {
    if (!page || !page->isPopup() || page->committed) return page;
    // A window opened for a download has shown nothing and never will: its first navigation
    // became the download. It goes, as if the page had closed it, which may end `page`.
    const GlibPtr<WebKitWebView> opener = page->opener();
    WebKitPageHost& host = page->host();
    page->events().closedItself.emit();
    return opener ? host.pageOf(opener.get()) : nullptr;
}

}  // namespace quorvel::webview
