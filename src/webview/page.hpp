// One page, as the program's windows reach it: what a window asks of the view it shows and
// what it hears from it, the same for every kind of view (the main window's, a popup's). Each
// view of the engine is one Page object, which owns everything the engine keeps for that view;
// a window subscribes to the events of its own pages, so what one view asks is asked in the
// window that shows it, and a feature added here reaches every window at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/native_view.hpp"
#include "platform/task.hpp"
#include "webview/certificate_requests.hpp"
#include "webview/download_transfer.hpp"
#include "webview/outside_links.hpp"
#include "webview/page_failure.hpp"
#include "webview/page_permissions.hpp"
#include "webview/script_dialogs.hpp"
#include "webview/sign_in_question.hpp"
#include "webview/subscription.hpp"

namespace quorvel::webview {

class PopupPage;

// What a page started on its own, without a recent key or click of the user's, beyond the one
// of each kind a page may start at each load: it was not started.
enum class HeldAction { Window, Download };

// One window or download held back, as its page's window hears of it.
struct HeldRequest {
    HeldAction what = HeldAction::Window;
    std::optional<std::string> origin;  // the site of the page that asked, when it has one
    // Lets it go after all, once (opens the window's address, starts the download again); does
    // nothing once the page is gone.
    std::function<void()> allow;
};

// What a page tells its window. The engine raises them; a window adds itself to the ones it
// handles. A request nobody listens to is dropped, which answers it the safe way (a
// permission refused, a dialog dismissed, a sign-in cancelled, no certificate, a download
// cancelled, a popup closed).
struct PageEvents {
    // A load of the top-level document failed (a certificate the engine refused included),
    // with the address that failed and why; never for a page's own requests.
    ListenerList<LoadFailure> loadFailed;
    // A load of the top-level document completed without failing.
    ListenerList<> loadCompleted;
    // The document's title changed (a new document's included), with the new title.
    ListenerList<std::string> titleChanged;
    // After each find(): how many matches there are (0 when there is none).
    ListenerList<unsigned> findMatches;
    // The page closed its own window (window.close()) outside of askToClose(), or a window
    // opened only for a download has nothing to show.
    ListenerList<> closedItself;
    // The page followed a link the engine does not show.
    ListenerList<OutsideLink> outsideLink;
    // A window the page opened is ready to be shown.
    ListenerList<std::shared_ptr<PopupPage>> popup;
    ListenerList<std::shared_ptr<PermissionRequest>> permissionRequest;
    ListenerList<ScriptDialogRequest> scriptDialog;
    ListenerList<std::shared_ptr<ClientCertificateRequest>> clientCertificateRequest;
    ListenerList<CertificatePinRequest> certificatePinRequest;
    ListenerList<SignInQuestion> signIn;
    // The pointer moved onto a link (its address) or off it (empty).
    ListenerList<std::string> linkHovered;
    // A download the page started (or one a window opened only for it started; that window
    // then closes and its opener's page reports the download).
    ListenerList<std::shared_ptr<DownloadTransfer>> download;
    // A window or download the page started without the user was held back.
    ListenerList<HeldRequest> held;
    // The engine's print dialog for the page shows, a window of the toolkit's over the page's:
    // the window's close and quit keys are to work in it as well. Closing the page's window
    // dismisses it first.
    ListenerList<NativeView> printDialog;

    // Forgets every listener (the page is going).
    void clear();
};

class Page {
public:
    Page() = default;
    virtual ~Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // The toolkit's object that shows the view, or null while there is none (before the
    // main view is initialised, after it is disposed).
    virtual NativeView nativeView() = 0;
    // The address of the page shown or being loaded; empty before the first load.
    virtual std::string currentUrl() const = 0;
    // The current document's title, empty while it has none.
    virtual std::string title() const = 0;

    // Loads `url` as the user asked for it (the failure overlay's Retry, a link into the program).
    virtual void load(const std::string& url) = 0;
    // Reloads the current document, fetching everything again with `bypassCache`.
    virtual void reloadPage(bool bypassCache) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    // Shows the engine's print dialog for the page.
    virtual void print() = 0;
    // Pastes the desktop's clipboard where the page has its focus, as the paste keys do. An
    // engine whose own paste gives the page the whole clipboard needs nothing more than that.
    virtual void paste() {}
    // The page's zoom factor, 1 for 100 %.
    virtual double zoomLevel() const = 0;
    virtual void setZoomLevel(double level) = 0;
    // Find in page: marks the matches of `text` (any case, wrapping at the ends) and selects
    // the next one, or the previous one with `backwards`; the same text again moves on from
    // the selected match. Each call is followed by a findMatches event. finishFind() takes
    // the marks away.
    virtual void find(std::string text, bool backwards) = 0;
    virtual void finishFind() = 0;
    // Asks the page whether its window may close: the page runs its beforeunload handler,
    // which may ask the user (a BeforeUnload script dialog). Completes with true when the page
    // agreed or had nothing to ask, false when the user chose to stay. A view without a page,
    // or whose page does not answer, agrees at once.
    virtual Task<bool> askToClose() = 0;
    // Makes sure the page still answers, while nothing reaches it that would show the engine
    // otherwise (the user reads a question over it): called now and then, a page that does
    // not answer is reported as one that stopped answering. Only the main view reports it.
    virtual void checkAnswering() {}

    PageEvents& events() { return events_; }

private:
    PageEvents events_;
};

// A window the page opened (window.open, a same-site target="_blank" link), shown by the
// engine and related to the page that opened it: same profile and cookies, and the opener
// sees it through window.opener. It never reaches the desktop bridge.
class PopupPage : public Page {
public:
    // The size the page asked for in its window.open call, when it gave one; nothing when it
    // opened by a link or named no size.
    virtual std::optional<std::pair<int, int>> requestedSize() const = 0;
    // The window around it went away: the page is released.
    virtual void close() = 0;
};

inline void PageEvents::clear() {
    loadFailed.clear();
    loadCompleted.clear();
    titleChanged.clear();
    findMatches.clear();
    closedItself.clear();
    outsideLink.clear();
    popup.clear();
    permissionRequest.clear();
    scriptDialog.clear();
    clientCertificateRequest.clear();
    certificatePinRequest.clear();
    signIn.clear();
    linkHovered.clear();
    download.clear();
    held.clear();
    printDialog.clear();
}

}  // namespace quorvel::webview
