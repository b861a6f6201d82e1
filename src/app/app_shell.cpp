#include "app/app_shell.hpp"

#include "app/web_container.hpp"
#include "app/web_view_widget.hpp"
#include "platform/glib_ptr.hpp"
#include "webview/webview_navigation_policy.hpp"

namespace quorvel {

struct AppShell::State : std::enable_shared_from_this<AppShell::State> {
    webview::WebViewProcessState& process;
    std::string appBaseUrl;

    int generation = 0;
    std::function<void(const std::optional<webview::PageFailure>&)> observer;
    // Where the next web view starts; empty: the entry address.
    std::string nextLoad;

    GlibPtr<GtkWidget> root;         // GtkOverlay: web container below, failure overlay above
    GtkWidget* container = nullptr;  // the overlay's child
    int containerGeneration = -1;
    std::unique_ptr<PageFailureOverlay> overlay;
    std::function<void(const std::string&)> titleObserver;
    webview::Subscription titleSubscription;  // on the current web view
    std::function<void(webview::Page*)> pageObserver;

    State(webview::WebViewProcessState& p, std::string url) : process(p), appBaseUrl(std::move(url)) {}

    // Replaces the web container when the generation changed: the new web view starts, then
    // the old one is disposed and its widget dropped. A new web view may report an error
    // while it is being built (an entry address it cannot parse): that nested report sees
    // the container as current and only lays the overlay.
    void report(const std::optional<webview::PageFailure>& failure) {
        if (failure) {
            overlay->show(*failure);
        } else {
            overlay->clear();
        }
        if (observer) observer(failure);
    }

    void build() {
        if (containerGeneration == generation) return;
        containerGeneration = generation;
        const int built = generation;
        std::weak_ptr<State> weak = weak_from_this();
        // A replaced web view may still report (a ready report of a cookie injection under
        // way, an address found invalid late): only the current one speaks.
        WebContainer web{
            [weak, built](const webview::PageFailure& failure) {
                if (auto s = weak.lock(); s && s->generation == built) s->report(failure);
            },
            [weak, built] {
                if (auto s = weak.lock(); s && s->generation == built) s->report(std::nullopt);
            },
        };
        GtkWidget* old = std::exchange(container, web.build(process, appBaseUrl, std::exchange(nextLoad, {})));
        // Disposed here rather than when its widget is finalised, which whatever still
        // holds a reference to it can put off: until then its page could still post
        // messages to the bridge and report loads.
        if (old) WebContainer::dispose(old);
        gtk_overlay_set_child(GTK_OVERLAY(root.get()), container);
        followTitle();
        if (pageObserver) pageObserver(webViewControllerOf(container));
    }

    // Only the current web view's title is heard: a replaced one may still change its own.
    void followTitle() {
        titleSubscription.cancel();
        webview::WebViewController* view = webViewControllerOf(container);
        if (!titleObserver || !view) return;
        titleSubscription = view->events().titleChanged.add([this](const std::string& title) { titleObserver(title); });
        titleObserver(view->title());
    }

    // A new web view at `address` when it is a page of the application; any other site the
    // page had gone to is left, and the application starts again at its entry address.
    void startAgain(const std::string& address) {
        const std::optional<std::string> origin = webview::webOriginOf(address);
        nextLoad = origin && origin == webview::webOriginOf(appBaseUrl) ? address : std::string();
        ++generation;
        build();
    }
};

AppShell::AppShell(webview::WebViewProcessState& process, std::string appBaseUrl, std::string firstLoad)
    : state_(std::make_shared<State>(process, std::move(appBaseUrl))) {
    state_->nextLoad = std::move(firstLoad);
    // A plain page whose body is a stack filling it: the overlay container.
    // Sunk and held by the shell, whichever window shows it, until the shell goes.
    state_->root.reset(GTK_WIDGET(g_object_ref_sink(gtk_overlay_new())));
    gtk_widget_set_hexpand(state_->root.get(), TRUE);
    gtk_widget_set_vexpand(state_->root.get(), TRUE);
    std::weak_ptr<State> weak = state_;
    state_->overlay =
        std::make_unique<PageFailureOverlay>(GTK_OVERLAY(state_->root.get()), [weak](const std::string& address) {
            if (auto s = weak.lock()) s->startAgain(address);
        });
    state_->build();
}

AppShell::~AppShell() {
    // Drop the widgets first: the web view they hold reports nothing to a shell that is gone.
    state_->overlay.reset();
    GlibPtr<GtkWidget> root = std::move(state_->root);
    state_.reset();
    root.reset();
}

GtkWidget* AppShell::widget() const { return state_->root.get(); }
void AppShell::setError(std::optional<webview::PageFailure> failure) {
    if (failure) {
        state_->overlay->show(*failure);
    } else {
        state_->overlay->clear();
    }
}
void AppShell::retry() {
    if (state_->overlay->failure()) {
        state_->overlay->retry();
    } else {
        state_->startAgain(state_->appBaseUrl);
    }
}
void AppShell::open(const std::string& address) {
    webview::WebViewController* view = webViewControllerOf(state_->container);
    if (state_->overlay->failure() || !view || !view->nativeView()) {
        // The failure's own attempts stop: the link is where the user goes now.
        state_->overlay->clear();
        state_->startAgain(address);
        return;
    }
    spawn(view->loadUrl(address));
}
void AppShell::setReportObserver(std::function<void(const std::optional<webview::PageFailure>&)> observer) {
    state_->observer = std::move(observer);
}
void AppShell::setPageObserver(std::function<void(webview::Page*)> observer) {
    state_->pageObserver = std::move(observer);
    if (state_->pageObserver) state_->pageObserver(webViewControllerOf(state_->container));
}
void AppShell::setTitleObserver(std::function<void(const std::string&)> observer) {
    state_->titleObserver = std::move(observer);
    state_->followTitle();
}
const std::optional<webview::PageFailure>& AppShell::error() const { return state_->overlay->failure(); }
int AppShell::generation() const { return state_->generation; }
const PageFailureOverlay& AppShell::overlay() const { return *state_->overlay; }
GtkWidget* AppShell::overlayRoot() const { return state_->overlay->parts().root; }
GtkWidget* AppShell::overlayBox() const { return state_->overlay->parts().box; }
GtkWidget* AppShell::retryButton() const { return state_->overlay->parts().retry; }
GtkWidget* AppShell::webContainerWidget() const { return state_->container; }

}  // namespace quorvel
