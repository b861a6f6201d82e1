// What the web view host needs from a browser engine, one operation or event per need:
// the engine's version, the shared environment, and per view a controller that is
// initialised, given scripts, told to load, run scripts and reload, and disposed. The
// WebKitGTK engine implements it (webkit_engine.hpp); tests script a fake.
//
// Failures the engine anticipates (a folder it cannot create, a view it cannot make) are
// thrown as PlatformError; anything else that escapes is a programming error.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/services.hpp"
#include "platform/task.hpp"
#include "webview/page_failure.hpp"

namespace quorvel::webview {

enum class LoadingState { None, Loading, NavigationCompleted };

// How an engine should draw, as the program decided for the machine it runs on.
struct EngineOptions {
    // The machine renders in software (no GPU): compose pages without the GPU path, which
    // would run on the CPU as well and cost far more memory than plain drawing.
    bool preferSoftwareCompositing = false;
};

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

// The listeners of one event, each registered until its Subscription is cancelled. A
// subscription that outlives the list cancels nothing.
template <typename... Args>
class ListenerList {
public:
    Subscription add(std::function<void(Args...)> listener) {
        const int id = next_++;
        items_.emplace(id, std::move(listener));
        return Subscription([this, id, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) items_.erase(id);
        });
    }
    void emit(const Args&... args) const {
        // A copy: a listener may subscribe or cancel while it runs.
        auto items = items_;
        for (auto& [id, fn] : items) fn(args...);
    }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }

private:
    std::map<int, std::function<void(Args...)>> items_;
    int next_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What happens to one download, as the engine reports it. Every member may be empty.
struct DownloadEvents {
    // The response arrived and the engine waits for setDestination() or cancel();
    // `suggestedName` is the name the server or the page proposed (anything at all).
    std::function<void(std::string suggestedName)> destinationNeeded;
    std::function<void(double fraction)> progress;  // 0 to 1
    std::function<void()> finished;
    std::function<void(std::string message)> failed;  // cancel() ends here too
};

// One file the page (or the user through the context menu) downloads.
class DownloadTransfer {
public:
    virtual ~DownloadTransfer() = default;
    virtual std::string sourceUrl() const = 0;
    // The toolkit widget of the view whose window shows the download (the opener's, when a
    // window was opened only for it), or null.
    virtual void* display() const = 0;
    // True when the user asked to pick the place ("Save Image As", "Download Linked File").
    virtual bool userChoosesPlace() const = 0;
    virtual void listen(DownloadEvents events) = 0;
    // Where the bytes go. The engine refuses to write over an existing file there.
    virtual void setDestination(const std::string& path) = 0;
    virtual void cancel() = 0;
};

// A link the engine does not show itself: another program's scheme (mailto:, tel:, an
// application's own), or a web address the user clicked to open in a new window on another
// site, which belongs in the user's browser. The engine has already declined to load it.
struct OutsideLink {
    std::string url;
    std::string scheme;                 // lower-cased
    std::optional<std::string> origin;  // the origin of the page that asked, if it has one
    bool userClickedWebLink = false;    // an http(s) link the user clicked: no need to ask
    void* display = nullptr;            // the toolkit widget of the view that followed it
};

// What a page asks the user to allow. What the program does with each kind (whether and under
// which names its answer is remembered, ...) is in the table of permission_kinds.hpp.
enum class PermissionKind {
    Notifications,
    Geolocation,
    Camera,
    Microphone,
    CameraAndMicrophone,  // remembered as its two parts
    ScreenSharing,
    ClipboardRead,
    ProtectedMedia,  // encrypted media (a DRM system)
    StorageAccess,   // a site's own cookies and storage while embedded in another site
};

// One question of a page to the user. Answered once: later answers do nothing, and a request
// released unanswered is refused.
class PermissionRequest {
public:
    virtual ~PermissionRequest() = default;
    virtual PermissionKind kind() const = 0;
    // The origin of the document that asked (a frame's own one when a frame asked), or
    // nothing when it has none (a sandboxed frame, a data: document).
    virtual std::optional<std::string> origin() const = 0;
    // The toolkit widget of the view that asked (a GtkWidget* for the WebKitGTK engine).
    virtual void* display() = 0;
    virtual void allow() = 0;
    virtual void deny() = 0;
};

// What the program remembers of the user's answers, for the engine to read when a page
// queries a permission's state or the engine prepares a new page.
class PermissionMemory {
public:
    virtual ~PermissionMemory() = default;
    // true: always allowed, false: always blocked, nothing: ask.
    virtual std::optional<bool> permission(const std::string& origin, PermissionKind kind) const = 0;
    // Every origin with a remembered answer for `kind`, and that answer.
    virtual std::map<std::string, bool> permissions(PermissionKind kind) const = 0;
};

// A notification a page shows (new Notification(...) once allowed).
class PageNotification {
public:
    virtual ~PageNotification() = default;
    // Distinct for every notification of the process.
    virtual uint64_t id() const = 0;
    virtual std::string title() const = 0;
    virtual std::string body() const = 0;
    // The user clicked it: the page hears its click event.
    virtual void clicked() = 0;
    // The page closed it (or replaced it by one with the same tag).
    virtual Subscription onClosed(std::function<void()> listener) = 0;
};

// A dialog a page's script opened: alert(), confirm(), prompt(), or the question a page that
// asked for one gets before it is left. The page waits until it is answered.
enum class ScriptDialogKind { Alert, Confirm, Prompt, BeforeUnload };

struct ScriptDialogRequest {
    ScriptDialogKind kind = ScriptDialogKind::Alert;
    std::string message;
    std::string defaultText;            // what prompt() offers
    std::optional<std::string> origin;  // the asking page's origin, when it has one
    void* display = nullptr;            // the toolkit widget of the view that asked
    // OK (or Leave) with `accepted`, and prompt()'s text. The first call counts; a request
    // dropped unanswered is dismissed, as Cancel.
    std::function<void(bool accepted, std::string text)> answer;
};

// Where a client certificate comes from: a certificate of a token (a smart card, a software
// token) named by PKCS#11 URIs, or a PKCS#12 or PEM file the user picked.
struct ClientCertificateSource {
    enum class Kind { Token, File };
    Kind kind = Kind::Token;
    std::string location;     // the certificate's PKCS#11 URI, or the file's path
    std::string keyLocation;  // the PKCS#11 URI of its private key (a token's); empty for a file
    std::string name;         // what the user calls it
};

// A client certificate with its private key, loaded by the engine and ready to present. It
// holds no password.
class ClientCertificate {
public:
    virtual ~ClientCertificate() = default;
};

// A server asks for a client certificate (TLS client authentication). The page's load waits
// until it is answered; a request released unanswered is answered with no certificate.
class ClientCertificateRequest {
public:
    virtual ~ClientCertificateRequest() = default;
    // The server that asks: its host, and ":port" when the port is not 443.
    virtual std::string host() const = 0;
    // The toolkit widget of the view whose load asks.
    virtual void* display() = 0;
    // Loads the certificate and key of `source`, a file's with `password` (which is not kept).
    // Throws PlatformError saying why it cannot (a wrong password, a file without a key).
    virtual std::shared_ptr<ClientCertificate> load(const ClientCertificateSource& source,
                                                    const std::string& password) = 0;
    // Presents `certificate` to the server, or none: the first answer counts.
    virtual void present(std::shared_ptr<ClientCertificate> certificate) = 0;
    virtual void presentNone() = 0;
    // Raised when the engine gives the request up (the load was stopped): no answer is wanted.
    virtual Subscription onWithdrawn(std::function<void()> listener) = 0;
};

// A token asks for its PIN before the key of a chosen certificate signs. The first call of
// `answer` counts; a request dropped unanswered is cancelled.
struct CertificatePinRequest {
    std::string host;         // the server the certificate is for, as ClientCertificateRequest::host
    bool retry = false;       // a PIN given before was wrong
    bool finalTry = false;    // one more wrong PIN locks the token
    void* display = nullptr;  // the toolkit widget of the view whose load asks
    std::function<void(std::optional<std::string> pin)> answer;  // nothing: cancelled
};

// A server (or a proxy) asks for a user name and password before it answers a request of a
// page (HTTP authentication). Only the first request of a view for one host and realm reaches
// the program; the others wait for its answer (sign_in_gate.hpp).
struct SignInQuestion {
    std::string host;   // with the port when the address names one
    std::string realm;  // the server's name for what it protects; may be empty
    bool forProxy = false;
    bool encrypted = false;        // the password travels over TLS
    bool retry = false;            // the last user name and password were refused
    bool canRemember = false;      // the engine could keep the password in the desktop's keyring
    std::string proposedUser;      // a user name to offer (the last one tried, a remembered one)
    std::string proposedPassword;  // a remembered password, never one that was refused
    void* display = nullptr;       // the toolkit widget of the view that asked
    // The first call counts; a question dropped unanswered is cancelled. Nothing of the
    // password is kept beyond passing it to the engine.
    std::function<void(bool signIn, std::string user, std::string password, bool remember)> answer;
};

// The pointer is over a link of a page, or has left it (`url` empty).
struct HoveredLink {
    std::string url;
    void* display = nullptr;  // the toolkit widget of the view
};

// What the window's keys and bars ask of the page a window shows, whichever kind of view
// shows it (the main window's, a popup's). Before the view exists they do nothing.
class PageControls {
public:
    virtual ~PageControls() = default;
    // The toolkit widget that shows the view (a GtkWidget* for the WebKitGTK engine), or
    // null before initialisation.
    virtual void* display() = 0;
    // Reloads the current document, fetching everything again with `bypassCache`.
    virtual void reloadPage(bool bypassCache) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    // Shows the engine's print dialog for the page.
    virtual void print() = 0;
    // The page's zoom factor, 1 for 100 %.
    virtual double zoomLevel() const = 0;
    virtual void setZoomLevel(double level) = 0;
    // Find in page: marks the matches of `text` (any case, wrapping at the ends) and selects
    // the next one, or the previous one with `backwards`; the same text again moves on from
    // the selected match. Each call is followed by an onFindMatches report of the number of
    // matches (0 when there is none). finishFind() takes the marks away.
    virtual void find(std::string text, bool backwards) = 0;
    virtual void finishFind() = 0;
    virtual Subscription onFindMatches(std::function<void(unsigned)> listener) = 0;
    // Asks the page whether its window may close: the page runs its beforeunload handler,
    // which may ask the user (a BeforeUnload script dialog). Completes with true when the page
    // agreed or had nothing to ask, false when the user chose to stay. A view without a page,
    // or whose page does not answer, agrees at once.
    virtual Task<bool> askToClose() = 0;
};

// A window the page opened (window.open, a same-site target="_blank" link), shown by the
// engine and related to the page that opened it: same profile and cookies, and the opener
// sees it through window.opener. It never reaches the desktop bridge. Its window offers the
// same keys and bars as the main one, through the controls it shares with every view.
class PopupPage : public PageControls {
public:
    // The toolkit widget of the view that opened it.
    virtual void* opener() = 0;
    virtual std::string title() const = 0;
    // The size the page asked for in its window.open call, when it gave one; nothing when it
    // opened by a link or named no size.
    virtual std::optional<std::pair<int, int>> requestedSize() const = 0;
    virtual Subscription onTitleChanged(std::function<void(std::string)> listener) = 0;
    // The page closed itself (window.close()), or the window was opened only for a download
    // and has nothing to show.
    virtual Subscription onClose(std::function<void()> listener) = 0;
    // Raised when a load of its top-level document fails, and when one completes without
    // failing: what the window's failure overlay shows and clears.
    virtual Subscription onLoadFailure(std::function<void(LoadFailure)> listener) = 0;
    virtual Subscription onLoadCompleted(std::function<void()> listener) = 0;
    // Loads `url` in it again (the failure overlay's way back).
    virtual void load(const std::string& url) = 0;
    // The window around it went away: the page is released.
    virtual void close() = 0;
};

// One view. Every operation does nothing once dispose() has run.
class WebViewController : public PageControls {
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

    // Raised when a top-level navigation fails (a certificate the engine refused included),
    // with the address that failed and why; never for a page's own requests.
    virtual Subscription onLoadError(std::function<void(LoadFailure)> listener) = 0;
    virtual Subscription onLoadingStateChanged(std::function<void(LoadingState)> listener) = 0;
    virtual Subscription onWebMessage(std::function<void(PageMessage)> listener) = 0;
    // Raised when the page's process ended without being asked to (a crash, the memory
    // limit); the argument says why, in a few words ("its process crashed").
    virtual Subscription onProcessGone(std::function<void(std::string)> listener) = 0;
    // Raised with true when the page has stopped answering for a while (a script that never
    // ends), and with false when it answers again after that.
    virtual Subscription onUnresponsive(std::function<void(bool)> listener) = 0;
    // The current document's title, empty while it has none (no document yet, a page without
    // a <title>).
    virtual std::string title() const = 0;
    // Raised with the new title whenever the document's title changes, a new document's
    // included.
    virtual Subscription onTitleChanged(std::function<void(std::string)> listener) = 0;

    // The page reloaded from the window's keys: started and not waited for.
    void reloadPage(bool bypassCache) override { spawn(bypassCache ? reloadBypassingCache() : reload()); }
    // The address of the page shown or being loaded; empty before the first load.
    virtual std::string currentUrl() const = 0;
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
    // Raised for every download any view of the environment starts.
    virtual Subscription onDownload(std::function<void(std::shared_ptr<DownloadTransfer>)> listener) = 0;
    // Raised when any view (popups included) follows a link the engine does not show.
    virtual Subscription onOutsideLink(std::function<void(OutsideLink)> listener) = 0;
    // Raised when a page's new window is ready to be shown.
    virtual Subscription onPopup(std::function<void(std::shared_ptr<PopupPage>)> listener) = 0;
    // Raised when any view asks the user for a permission. With no listener the request is refused.
    virtual Subscription onPermissionRequest(std::function<void(std::shared_ptr<PermissionRequest>)> listener) = 0;
    // Raised when any view shows a notification.
    virtual Subscription onNotification(std::function<void(std::shared_ptr<PageNotification>)> listener) = 0;
    // Where the engine reads remembered answers; it must outlive the engine's views.
    virtual void setPermissionMemory(const PermissionMemory* memory) = 0;
    // Adds an item to the end of the page's own context menu (not that of a link, an image, a
    // field or a selection) that activates the application's action `action` (its name without
    // "app.").
    virtual void addPageMenuItem(std::string label, std::string action) = 0;
    // Raised when a script of any view (popups included) opens a dialog.
    virtual Subscription onScriptDialog(std::function<void(ScriptDialogRequest)> listener) = 0;
    // Raised when a server asks any view for a client certificate, and when a token asks for
    // the PIN of the certificate chosen. With no listener no certificate is presented.
    virtual Subscription onClientCertificateRequest(
        std::function<void(std::shared_ptr<ClientCertificateRequest>)> listener) = 0;
    virtual Subscription onCertificatePinRequest(std::function<void(CertificatePinRequest)> listener) = 0;
    // Raised when a server asks any view for a user name and password. With no listener the
    // request is cancelled.
    virtual Subscription onSignIn(std::function<void(SignInQuestion)> listener) = 0;
    // Raised when the pointer moves onto a link of any view or off it.
    virtual Subscription onLinkHovered(std::function<void(HoveredLink)> listener) = 0;
};

}  // namespace quorvel::webview
