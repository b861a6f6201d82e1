// The web view host of one shell generation: checks the engine, creates the shared
// environment once per process, creates the view, connects its events to the shell and to
// the desktop bridge, registers the bootstrap script, loads the entry address and hands its
// reload actions to the reload channel. A spinner shows until all of that is done.
//
// This is the toolkit-free logic; web_view_widget.hpp puts it on screen. The owner calls
// initState() once, and dispose() when it replaces or drops the instance.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/desktop_host_bridge.hpp"
#include "webview/page_failure.hpp"
#include "webview/web_view_engine.hpp"
#include "webview/webview_shell_channel.hpp"

namespace quorvel::webview {

// Process-wide state of the web view host, created once in main and passed down.
struct WebViewProcessState {
    WebViewEngine& engine;
    bridge::DesktopHostBridge& bridge;
    WebviewShellChannel& shellChannel;
    // Set once an environment was created successfully; never reset.
    bool environmentInitialized = false;
    // Called with every new view once it exists, before it loads its first page (the window
    // gives it the remembered zoom level); may be empty.
    std::function<void(WebViewController&)> prepareView;
};

class EmbeddedWindowsWebView {
public:
    using OnError = std::function<void(const PageFailure&)>;
    using OnReady = std::function<void()>;

    // `initialUrl` is the entry address: the origin the bridge answers and the cookie's
    // scheme come from it. `firstLoad` is the address loaded first, when it is not the entry
    // address (a page of the same origin that failed before and is tried again). `onError`
    // reports what went wrong (a failed start or load, the page's process gone, the page not
    // answering), with the address concerned; `onReady` that the page is
    // there again (a navigation completed, a stuck page answers). Both may still be called after
    // dispose() (an invalid address found late, a navigation that completed before), so
    // what they touch must stay valid or be reached through a weak reference. `rebuild` is
    // called when the instance turns ready and the view should replace the spinner; it is
    // never called after dispose().
    EmbeddedWindowsWebView(WebViewProcessState& process, std::string initialUrl, OnError onError, OnReady onReady,
                           std::function<void()> rebuild, std::string bootstrapScript, std::string firstLoad = {});
    EmbeddedWindowsWebView(const EmbeddedWindowsWebView&) = delete;
    EmbeddedWindowsWebView& operator=(const EmbeddedWindowsWebView&) = delete;
    // Disposes the instance if the owner has not.
    ~EmbeddedWindowsWebView();

    // Starts the start-up sequence without waiting for it.
    void initState();
    void dispose();

    // False while the spinner shows; true once the view was created and the first load
    // was requested.
    bool ready() const;
    bool disposed() const;
    WebViewController& controller();

private:
    struct State;
    static Task<void> start(std::shared_ptr<State> state);
    static Task<void> afterNavigationCompleted(std::shared_ptr<State> state);
    static Task<void> injectClientSurfaceCookie(std::shared_ptr<State> state);
    static Task<void> runReply(std::shared_ptr<State> state, std::shared_ptr<PageReplyChannel> channel,
                               std::string script);

    std::shared_ptr<State> state_;
};

}  // namespace quorvel::webview
