#include "app/app_shell.hpp"

#include "app/error_overlay.hpp"
#include "app/web_container.hpp"
#include "app/web_view_widget.hpp"
#include "platform/glib_ptr.hpp"

namespace quorvel {

struct AppShell::State : std::enable_shared_from_this<AppShell::State> {
    webview::WebViewProcessState& process;
    std::string appBaseUrl;

    std::optional<std::string> error;
    int generation = 0;
    std::function<void(const std::optional<std::string>&)> observer;

    GlibPtr<GtkWidget> root;         // GtkOverlay: web container below, error overlay above
    GtkWidget* container = nullptr;  // the overlay's child
    int containerGeneration = -1;
    ErrorOverlay overlay{};
    std::function<void(const std::string&)> titleObserver;
    webview::Subscription titleSubscription;  // on the current web view

    State(webview::WebViewProcessState& p, std::string url) : process(p), appBaseUrl(std::move(url)) {}

    // Brings the widgets in line with the state. The web container is replaced only when
    // the generation changed: the new web view starts, then the old one is disposed and its
    // widget dropped. A new web view may report an error while it is being built (an entry
    // address it cannot parse): that nested build sees the container as current and only
    // lays the overlay.
    void build() {
        if (containerGeneration != generation) {
            containerGeneration = generation;
            const int built = generation;
            std::weak_ptr<State> weak = weak_from_this();
            // A replaced web view may still report (a ready report of a cookie injection
            // under way, an address found invalid late): only the current one speaks.
            WebContainer web{
                [weak, built](const std::string& text) {
                    if (auto s = weak.lock(); s && s->generation == built) s->setError(text);
                },
                [weak, built] {
                    if (auto s = weak.lock(); s && s->generation == built) s->setError(std::nullopt);
                },
            };
            GtkWidget* old = std::exchange(container, web.build(process, appBaseUrl));
            // Disposed here rather than when its widget is finalised, which whatever still
            // holds a reference to it can put off: until then its page could still post
            // messages to the bridge and report loads.
            if (old) WebContainer::dispose(old);
            gtk_overlay_set_child(GTK_OVERLAY(root.get()), container);
            followTitle();
        }
        if (overlay.root) {
            gtk_overlay_remove_overlay(GTK_OVERLAY(root.get()), overlay.root);
            overlay = ErrorOverlay{};
        }
        if (error) {
            std::weak_ptr<State> weak = weak_from_this();
            overlay = buildErrorOverlay(*error, appBaseUrl, [weak] {
                if (auto s = weak.lock()) s->retry();
            });
            gtk_overlay_add_overlay(GTK_OVERLAY(root.get()), overlay.root);
        }
    }

    // Only the current web view's title is heard: a replaced one may still change its own.
    void followTitle() {
        titleSubscription.cancel();
        webview::WebViewController* view = webViewControllerOf(container);
        if (!titleObserver || !view) return;
        titleSubscription = view->onTitleChanged([this](const std::string& title) { titleObserver(title); });
        titleObserver(view->title());
    }

    void setError(std::optional<std::string> text) {
        error = std::move(text);
        build();
        if (observer) observer(error);
    }

    void retry() {
        error.reset();
        ++generation;
        build();
    }
};

AppShell::AppShell(webview::WebViewProcessState& process, std::string appBaseUrl)
    : state_(std::make_shared<State>(process, std::move(appBaseUrl))) {
    // A plain page whose body is a stack filling it: the overlay container.
    // Sunk and held by the shell, whichever window shows it, until the shell goes.
    state_->root.reset(GTK_WIDGET(g_object_ref_sink(gtk_overlay_new())));
    gtk_widget_set_hexpand(state_->root.get(), TRUE);
    gtk_widget_set_vexpand(state_->root.get(), TRUE);
    state_->build();
}

AppShell::~AppShell() {
    // Drop the widgets first: the web view they hold reports nothing to a shell that is gone.
    GlibPtr<GtkWidget> root = std::move(state_->root);
    state_.reset();
    root.reset();
}

GtkWidget* AppShell::widget() const { return state_->root.get(); }
void AppShell::setError(std::optional<std::string> text) { state_->setError(std::move(text)); }
void AppShell::retry() { state_->retry(); }
void AppShell::setReportObserver(std::function<void(const std::optional<std::string>&)> observer) {
    state_->observer = std::move(observer);
}
void AppShell::setTitleObserver(std::function<void(const std::string&)> observer) {
    state_->titleObserver = std::move(observer);
    state_->followTitle();
}
const std::optional<std::string>& AppShell::error() const { return state_->error; }
int AppShell::generation() const { return state_->generation; }
GtkWidget* AppShell::overlayRoot() const { return state_->overlay.root; }
GtkWidget* AppShell::overlayBox() const { return state_->overlay.box; }
GtkWidget* AppShell::retryButton() const { return state_->overlay.retry; }
GtkWidget* AppShell::webContainerWidget() const { return state_->container; }

}  // namespace quorvel
