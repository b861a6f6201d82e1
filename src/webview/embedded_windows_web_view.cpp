#include "webview/embedded_windows_web_view.hpp"

#include "bridge/reply.hpp"
#include "webview/client_surface_cookie.hpp"
#include "webview/sender_policy.hpp"
#include "webview/webview_navigation_policy.hpp"

namespace quorvel::webview {

struct EmbeddedWindowsWebView::State {
    State(WebViewProcessState& p, std::string url, OnError error, OnReady readyFn, std::function<void()> rebuildFn,
          std::string bootstrap, std::string first)
        : process(p),
          initialUrl(std::move(url)),
          firstLoad(first.empty() ? std::string(initialUrl) : std::move(first)),
          onError(std::move(error)),
          onReady(std::move(readyFn)),
          rebuild(std::move(rebuildFn)),
          bootstrapScript(std::move(bootstrap)),
          entry(parseEntryAddress(initialUrl)),
          developerBuild(isLoopbackAddress(initialUrl)),
          controller(p.engine.createController()) {}

    // The address a failure of the page shown is about: the page's own, or the one this
    // instance set out to load when it shows none yet.
    std::string pageAddress() const {
        std::string url = controller->currentUrl();
        return url.empty() ? firstLoad : url;
    }

    WebViewProcessState& process;
    const std::string initialUrl;
    const std::string firstLoad;
    const OnError onError;
    const OnReady onReady;
    const std::function<void()> rebuild;
    const std::string bootstrapScript;
    // The entry address, parsed once: whether it loads, its scheme and its origin.
    const EntryAddress entry;
    // The entry address is on this machine: failures may add a hint for the developer.
    const bool developerBuild;

    std::unique_ptr<WebViewController> controller;
    bool ready = false;
    bool disposed = false;
    // The navigation under way has failed: its completion is not a ready report.
    bool navigationFailed = false;
    std::optional<Subscription> loadErrorSubscription;
    std::optional<Subscription> loadingStateSubscription;
    std::optional<Subscription> webMessageSubscription;
    std::optional<Subscription> processGoneSubscription;
    std::optional<Subscription> unresponsiveSubscription;
};

EmbeddedWindowsWebView::EmbeddedWindowsWebView(WebViewProcessState& process, std::string initialUrl, OnError onError,
                                               OnReady onReady, std::function<void()> rebuild,
                                               std::string bootstrapScript, std::string firstLoad)
    : state_(std::make_shared<State>(process, std::move(initialUrl), std::move(onError), std::move(onReady),
                                     std::move(rebuild), std::move(bootstrapScript), std::move(firstLoad))) {}

EmbeddedWindowsWebView::~EmbeddedWindowsWebView() {
    if (!state_->disposed) dispose();
}

void EmbeddedWindowsWebView::initState() { spawn(start(state_)); }

bool EmbeddedWindowsWebView::ready() const { return state_->ready; }
bool EmbeddedWindowsWebView::disposed() const { return state_->disposed; }
WebViewController& EmbeddedWindowsWebView::controller() { return *state_->controller; }

void EmbeddedWindowsWebView::dispose() {
    State& s = *state_;
    if (s.disposed) return;
    s.disposed = true;
    s.process.shellChannel.clearHandlers(&s);
    // Dropping a subscription cancels it.
    s.loadErrorSubscription.reset();
    s.loadingStateSubscription.reset();
    s.webMessageSubscription.reset();
    s.processGoneSubscription.reset();
    s.unresponsiveSubscription.reset();
    s.controller->dispose();
}

Task<void> EmbeddedWindowsWebView::start(std::shared_ptr<State> s) {
    WebViewProcessState& process = s->process;

    // Not guarded: if the query itself fails, the start ends here and the spinner stays.
    std::optional<std::string> version = co_await process.engine.runtimeVersion();
    if (s->disposed) co_return;
    if (!version) {
        // The page this instance set out to show is the one that cannot be shown.
        s->onError(missingRuntimeFailure(s->firstLoad));
        co_return;
    }

    std::optional<std::string> failure;
    try {
        if (!process.environmentInitialized) {
            co_await process.engine.createEnvironment();
            process.environmentInitialized = true;
        }
        co_await s->controller->initialize();
        if (s->disposed) co_return;
        if (process.prepareView) process.prepareView(*s->controller);
    } catch (const PlatformError& e) {
        failure = e.what();
    }
    if (failure) {
        if (!s->disposed) s->onError(startFailureOf(*failure, s->firstLoad));
        co_return;
    }

    std::weak_ptr<State> weak = s;
    s->loadErrorSubscription = s->controller->events().loadFailed.add([weak](const LoadFailure& failure) {
        auto state = weak.lock();
        if (!state) return;
        state->navigationFailed = true;
        state->onError(loadFailureOf(failure, state->developerBuild));
    });
    s->loadingStateSubscription = s->controller->onLoadingStateChanged([weak](LoadingState loading) {
        auto state = weak.lock();
        if (!state) return;
        if (loading == LoadingState::Loading) {
            // A new navigation; whether the last one failed no longer matters. Loading
            // reports repeat during one navigation, but none follows its failure.
            state->navigationFailed = false;
        } else if (loading == LoadingState::NavigationCompleted) {
            // A failed navigation still completes; that is no ready report, or the error
            // overlay would vanish before anyone could read it.
            if (std::exchange(state->navigationFailed, false)) return;
            spawn(afterNavigationCompleted(state));
        }
    });
    s->webMessageSubscription = s->controller->onWebMessage([weak](PageMessage message) {
        auto state = weak.lock();
        if (!state) return;
        if (!acceptsPageMessage(state->entry.origin, message)) return;
        const bool textBeside = message.replyChannel && message.replyChannel->carriesTextBeside();
        bridge::EvalJs evalJs = [state, channel = std::move(message.replyChannel)](std::string script) {
            return runReply(state, channel, std::move(script));
        };
        spawn(bridge::handleQuorvelDesktopHostMessageDynamic(state->process.bridge,
                                                             bridge::Json(std::move(message.text)), std::move(evalJs),
                                                             message.userActivation, textBeside));
    });
    // The page's process died or stopped answering: the window says so, and Retry (or a
    // reload) brings the page back. A page that answers again takes the message away.
    s->processGoneSubscription = s->controller->onProcessGone([weak](const std::string& reason) {
        if (auto state = weak.lock()) state->onError(processGoneFailure(reason, state->pageAddress()));
    });
    s->unresponsiveSubscription = s->controller->onUnresponsive([weak](bool stuck) {
        auto state = weak.lock();
        if (!state) return;
        if (stuck) {
            state->onError(notRespondingFailure(state->pageAddress()));
        } else {
            state->onReady();
        }
    });

    co_await s->controller->addScriptAtDocumentCreation(s->bootstrapScript);

    if (!s->entry.parses) {
        s->onError(invalidAddressFailure(s->initialUrl));
        co_return;
    }

    co_await s->controller->loadUrl(s->firstLoad);

    // A disposed instance leaves the slots alone: they may already hold the reload of the
    // web view that replaced it, and its own controller would do nothing anyway.
    if (s->disposed) co_return;
    process.shellChannel.setHandlers(
        s.get(), [s] { return s->controller->reload(); }, [s] { return s->controller->reloadBypassingCache(); });
    s->ready = true;
    s->rebuild();
}

Task<void> EmbeddedWindowsWebView::afterNavigationCompleted(std::shared_ptr<State> s) {
    co_await injectClientSurfaceCookie(s);
    s->onReady();
}

Task<void> EmbeddedWindowsWebView::injectClientSurfaceCookie(std::shared_ptr<State> s) {
    if (!s->entry.parses) co_return;
    try {
        co_await s->controller->executeScript(clientSurfaceCookieInjectionJs(s->entry.scheme));
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing to do, as the next line says
        // Without the cookie the page still works; the ready report goes out regardless.
    }
}

Task<void> EmbeddedWindowsWebView::runReply(std::shared_ptr<State> s, std::shared_ptr<PageReplyChannel> channel,
                                            std::string script) {
    // Page messages are only taken from the entry origin, so a reply always has one.
    if (!s->entry.origin) co_return;
    if (channel && channel->deliver(*s->entry.origin, script)) co_return;
    co_await s->controller->executeReplyScript(*s->entry.origin, bridge::joinedReplyScript(std::move(script)));
}

}  // namespace quorvel::webview
