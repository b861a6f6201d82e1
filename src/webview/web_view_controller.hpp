// The main view's page, with what the web view host's lifecycle asks of it beyond what every
// page offers: created, given scripts, told to load, run scripts and reload, and disposed; and
// the page's messages to the desktop bridge, its process's end and its answering.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/task.hpp"
#include "webview/page.hpp"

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
    // deliver() also takes a reply whose large text travels beside its JSON
    // (bridge::textBesideOf), and hands the page the two apart.
    virtual bool carriesTextBeside() const { return false; }
};

// One message the page posted, with what the engine knows of the frame that posted it.
struct PageMessage {
    std::string text;
    std::string senderOrigin;  // the posting document's origin, as the page serialises it
    bool fromMainFrame = false;
    std::shared_ptr<PageReplyChannel> replyChannel;  // null when the engine has none
    // The user pressed a key or a button in the view a moment before the page posted it
    // (the page's transient activation), as the engine saw it: the page cannot claim it.
    bool userActivation = false;
};

// One view. Every operation does nothing once dispose() has run, and its events are no
// longer raised.
class WebViewController : public Page {
public:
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

    virtual Subscription onLoadingStateChanged(std::function<void(LoadingState)> listener) = 0;
    virtual Subscription onWebMessage(std::function<void(PageMessage)> listener) = 0;
    // Raised when the page's process ended without being asked to (a crash, the memory
    // limit); the argument says why, in a few words ("its process crashed").
    virtual Subscription onProcessGone(std::function<void(std::string)> listener) = 0;
    // Raised with true when the page has stopped answering for a while (a script that never
    // ends), and with false when it answers again after that.
    virtual Subscription onUnresponsive(std::function<void(bool)> listener) = 0;

    // The window's own loads and reloads: started and not waited for.
    void load(const std::string& url) override { spawn(loadUrl(url)); }
    void reloadPage(bool bypassCache) override { spawn(bypassCache ? reloadBypassingCache() : reload()); }
};

}  // namespace quorvel::webview
