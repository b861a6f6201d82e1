// What the web view host needs from a browser engine, one operation or event per need:
// the engine's version, the shared environment, and per view a controller that is
// initialised, given scripts, told to load, run scripts and reload, and disposed. The
// WebKitGTK engine implements it (webkit_engine.hpp); tests script a fake.
//
// Failures the engine anticipates (a folder it cannot create, a view it cannot make) are
// thrown as PlatformError; anything else that escapes is a programming error.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/services.hpp"
#include "platform/task.hpp"

namespace quorvel::webview {

enum class LoadingState { None, Loading, NavigationCompleted };

// An engine's own way back to the document that posted one message. deliver() takes a
// reply script of the desktop bridge and returns true once it has sent it (the script is
// then consumed); the engine runs it only if the posting document is still the top-level
// document of `origin`. It returns false, leaving the script alone, when it cannot carry
// it: it carried a reply already, the view is gone, or the script is not a plain bridge
// reply. The reply then goes through WebViewController::executeReplyScript.
class PageReplyChannel {
public:
    virtual ~PageReplyChannel() = default;
    virtual bool deliver(const std::string& origin, std::string& script) = 0;
};

// One message the page posted, with what the engine knows of the frame that posted it.
struct PageMessage {
    std::string text;
    std::string senderOrigin;  // the posting document's origin, as the page serialises it
    bool fromMainFrame = false;
    std::shared_ptr<PageReplyChannel> replyChannel;  // null when the engine has none
};

// Keeps an event listener registered until cancelled or destroyed.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto fn = std::exchange(cancel_, {})) fn();
    }

private:
    std::function<void()> cancel_;
};

// One view. Every operation does nothing once dispose() has run.
class WebViewController {
public:
    virtual ~WebViewController() = default;

    // Creates the view; completes when it exists.
    virtual Task<void> initialize() = 0;
    // Makes `script` run in every later document before the page's own scripts.
    virtual Task<void> addScriptAtDocumentCreation(std::string script) = 0;
    // Starts a navigation; completes once it was started.
    virtual Task<void> loadUrl(std::string url) = 0;
    // Runs a script in the current top-level document; completes after it ran. Throws when
    // it could not run or raised an exception.
    virtual Task<void> executeScript(std::string script) = 0;
    // Runs a reply script of the desktop bridge in the current top-level document, but only
    // while that document has the origin `origin`; anywhere else it does nothing. Completes
    // after it ran; throws as executeScript does.
    virtual Task<void> executeReplyScript(std::string origin, std::string script) = 0;
    virtual Task<void> reload() = 0;
    // A reload that fetches everything again instead of revalidating cached copies.
    virtual Task<void> reloadBypassingCache() = 0;
    // Waits for a pending initialisation to settle (in the background), then releases the
    // view.
    virtual void dispose() = 0;

    // Raised when a navigation fails; the argument describes the failure.
    virtual Subscription onLoadError(std::function<void(std::string)> listener) = 0;
    virtual Subscription onLoadingStateChanged(std::function<void(LoadingState)> listener) = 0;
    virtual Subscription onWebMessage(std::function<void(PageMessage)> listener) = 0;

    // The toolkit widget that shows the view (a GtkWidget* for the WebKitGTK engine), or
    // null before initialisation.
    virtual void* display() = 0;
};

class WebViewEngine {
public:
    virtual ~WebViewEngine() = default;
    // The installed engine's version, or nothing when there is none.
    virtual Task<std::optional<std::string>> runtimeVersion() = 0;
    // Creates the environment every view of the process shares (profile, storage).
    virtual Task<void> createEnvironment() = 0;
    // A new, uninitialised controller.
    virtual std::unique_ptr<WebViewController> createController() = 0;
};

}  // namespace quorvel::webview
