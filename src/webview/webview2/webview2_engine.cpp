/*
 * Shows web pages in a Win32 window through WebView2, turning its COM completions into awaitable
 * tasks and its COM events into the program's own. createEnvironment() has to finish before a
 * view's initialize(), which makes the controller; script and navigation calls do nothing until
 * then. ViewState ties a view to the handlers WebView2 holds: events reach it through a weak
 * pointer and a pending creation through a strong one, so a view can be disposed in the middle of
 * its creation. The engine and its views share one Shared block, whose controller list carries
 * size, focus and visibility changes to the live views.
 */
#include "webview/webview2/webview2_engine.hpp"

#include <shlobj.h>

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "platform/i18n.hpp"
#include "platform/win32/wide_text.hpp"
#include "webview/webview2/com_callback.hpp"
#include "webview/webview_navigation_policy.hpp"

namespace quorvel::webview::webview2 {

using win32::toUtf8;
using win32::toWide;

// Gives the system's message followed by the code in hex, or the code alone when the system has no
// text for it. E_ACCESSDENIED, for instance, reads "Access is denied (0x80070005)" on an English
// system.
std::string describeHresult(HRESULT hr) {
    wchar_t* text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // When FormatMessageW finds nothing it returns 0 and leaves text null, so this builds an empty
    // message. On success the buffer belongs to the caller and has to go back through LocalFree.
    std::wstring message(text ? text : L"", length);
    if (text) ::LocalFree(text);
    // System messages usually end in a full stop and a line break. Both go, because the code in
    // brackets follows on the same line.
    while (!message.empty() &&
           (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    // The code takes "0x" and eight digits, ten characters and the terminator, so sixteen bytes
    // leave room to spare.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return message.empty() ? std::string(code) : toUtf8(message) + " (" + code + ")";
}

namespace {

// The error's code is the bare hex number, so callers can compare it whatever the system's
// language; the readable text goes into the message.
PlatformError failureOf(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return PlatformError(code, describeHresult(hr));
}

// A text WebView2 allocated with CoTaskMemAlloc, as UTF-8, freed.
std::string takeText(LPWSTR text) {
    // Getters that fail or have nothing to give leave the pointer null, which becomes an empty
    // string here, so callers need no test of their own.
    if (!text) return {};
    std::string result = toUtf8(text);
    ::CoTaskMemFree(text);
    return result;
}

// Folds WebView2's statuses into the program's reasons. A status without a case becomes Other, and
// the words from statusName() then tell it apart: REDIRECT_FAILED gives Other with "redirect
// failed".
LoadFailureReason reasonOf(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return LoadFailureReason::HostNotFound;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT: return LoadFailureReason::ConnectionRefused;
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return LoadFailureReason::TimedOut;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED: return LoadFailureReason::ConnectionReset;
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE: return LoadFailureReason::Unreachable;
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED: return LoadFailureReason::Offline;
        case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED:
            return LoadFailureReason::ProxyNeedsSignIn;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
            return LoadFailureReason::CertificateWrongHost;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED: return LoadFailureReason::CertificateExpired;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED: return LoadFailureReason::CertificateRevoked;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return LoadFailureReason::CertificateInvalid;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
            return LoadFailureReason::ClientCertificateRequired;
        default: return LoadFailureReason::Other;
    }
}

// The engine's words for a status the program has no sentence of its own for.
const char* statusName(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    // These four statuses all fall to Other in reasonOf(). The caller passes this text along with
    // every failure, so a TIMEOUT arrives as TimedOut with "unknown error", and the reason is the
    // part to go by.
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE: return "invalid server response";
        case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED: return "redirect failed";
        case COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR: return "unexpected error";
        case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED: return "sign-in required";
        default: return "unknown error";
    }
}

}  // namespace

// Held by shared pointer from the engine, its views and pending completion handlers, so it
// outlives the engine while any of them remains. The controllers in the list are plain pointers
// that own nothing: ViewState::attach() adds one and ViewState::release() takes it out before
// letting go of its own reference.
struct WebView2Engine::Shared {
    EntryPoints entry;
    HWND parent;
    std::wstring userDataFolder;
    AcceleratorKeyHandler acceleratorKey;
    // Null until createEnvironment() has completed; initialize() refuses to start without it.
    ComPtr<ICoreWebView2Environment> environment;
    RECT bounds{0, 0, 0, 0};
    // The views that exist, for placing them when the window changes size.
    std::vector<ICoreWebView2Controller*> controllers;
};

namespace {

// The state of one view, shared with the handlers WebView2 holds: a completion that arrives
// after the view was disposed finds it here and releases what it brings.
struct ViewState {
    std::shared_ptr<WebView2Engine::Shared> shared;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    // Set once and never cleared. The creation handler in initialize() reads it to decide whether
    // to attach the new controller or close it.
    bool disposed = false;
    std::optional<Deferred<Unit>> initializing;
    // The navigation under way failed with OPERATION_CANCELED: another one replaced it.
    std::vector<std::function<void()>> unregister;

    // The page's own events (page.hpp), raised on the view that owns this state.
    PageEvents* events = nullptr;
    // The listeners live here rather than in the view because the event handlers can reach only
    // this state, which may outlast the view.
    ListenerList<LoadingState> loading;
    ListenerList<PageMessage> messages;
    ListenerList<std::string> processGone;
    ListenerList<bool> unresponsive;

    // The order matters. Handlers are removed first, while the view their removers call by plain
    // pointer is still held; then the controller leaves the shared list, so that no resize reaches
    // a closed one; then it is closed and the references dropped. Without a controller there is
    // nothing to close, and a second call finds everything empty.
    void release() {
        for (auto& fn : std::exchange(unregister, {})) fn();
        if (controller) {
            auto& list = shared->controllers;
            std::erase(list, controller.Get());
            controller->Close();
        }
        view.Reset();
        controller.Reset();
    }

    // Empty when there is no view yet, when it was released, or when WebView2 cannot tell the
    // address.
    std::string source() const {
        if (!view) return {};
        LPWSTR uri = nullptr;
        if (FAILED(view->get_Source(&uri))) return {};
        return takeText(uri);
    }

    void attach(ICoreWebView2Controller* c, const std::shared_ptr<ViewState>& self);
};

// Registers one event handler of the view and remembers how to remove it.
template <typename Handler, typename Args, typename Add, typename Remove, typename Fn>
void subscribeEvent(ViewState& s, const IID& iid, Add add, Remove remove, Fn fn) {
    // WebView2 takes its own reference to the handler when the registration succeeds, so the local
    // pointer may go at the end of this function. A failed registration records nothing, since
    // there is no token to remove it by.
    auto handler = callback<Handler, ICoreWebView2*, Args*>(iid, std::move(fn));
    EventRegistrationToken token{};
    if (SUCCEEDED(add(handler.Get(), &token))) {
        s.unregister.push_back([remove, token] { remove(token); });
    }
}

// The self argument has to be the shared pointer that owns this very object, as the handlers are
// given a weak pointer made from it. Called once, from the creation handler in initialize().
void ViewState::attach(ICoreWebView2Controller* c, const std::shared_ptr<ViewState>& self) {
    controller = c;
    // The controller stays held even when it has no view, so release() still closes it.
    // initialize() sees the missing view and reports "no_view".
    if (FAILED(c->get_CoreWebView2(&view)) || !view) {
        view.Reset();
        return;
    }
    // From here setBounds() reaches the view. The stored bounds are applied at once because the
    // window may have changed size while the controller was being made.
    shared->controllers.push_back(c);
    c->put_Bounds(shared->bounds);
    // The window shows it once it turned ready; the spinner is in its place until then.
    c->put_IsVisible(FALSE);
    // A strong pointer in the handlers would close a circle: the state holds the view, the view
    // its handlers, and the handlers the state, so none would ever be freed.
    std::weak_ptr<ViewState> weak = self;
    // A plain pointer is enough for the removers, since release() runs them before it resets the
    // view.
    ICoreWebView2* v = view.Get();

    subscribeEvent<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2NavigationStartingEventArgs>(
        *this, IID_ICoreWebView2NavigationStartingEventHandler,
        [v](auto* h, auto* t) { return v->add_NavigationStarting(h, t); },
        [v](EventRegistrationToken t) { v->remove_NavigationStarting(t); },
        [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) {
            if (auto s = weak.lock()) s->loading.emit(LoadingState::Loading);
            return S_OK;
        });
    subscribeEvent<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2NavigationCompletedEventArgs>(
        *this, IID_ICoreWebView2NavigationCompletedEventHandler,
        [v](auto* h, auto* t) { return v->add_NavigationCompleted(h, t); },
        [v](EventRegistrationToken t) { v->remove_NavigationCompleted(t); },
        [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            // The locked pointer keeps the state alive until the handler returns, even if a
            // listener destroys the view in the meantime.
            auto s = weak.lock();
            if (!s) return S_OK;
            BOOL success = TRUE;
            args->get_IsSuccess(&success);
            if (!success) {
                COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                args->get_WebErrorStatus(&status);
                // Replaced by another navigation, or stopped: no failure, and that other
                // navigation completes on its own.
                if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return S_OK;
                // The failure or success goes out before the loading state changes, so listeners
                // of NavigationCompleted already know how the load ended. NavigationCompleted
                // follows in both cases and does not by itself mean success.
                if (s->events)
                    s->events->loadFailed.emit(LoadFailure{s->source(), reasonOf(status), statusName(status)});
            } else if (s->events) {
                s->events->loadCompleted.emit();
            }
            s->loading.emit(LoadingState::NavigationCompleted);
            return S_OK;
        });
    subscribeEvent<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2WebMessageReceivedEventArgs>(
        *this, IID_ICoreWebView2WebMessageReceivedEventHandler,
        [v](auto* h, auto* t) { return v->add_WebMessageReceived(h, t); },
        [v](EventRegistrationToken t) { v->remove_WebMessageReceived(t); },
        [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            auto s = weak.lock();
            if (!s) return S_OK;
            // Only text reaches the bridge: a page that posts anything else (an object, a
            // number) posted no request.
            LPWSTR text = nullptr;
            // TryGetWebMessageAsString fails for a message that is not a string, and the message
            // is dropped without an answer.
            if (FAILED(args->TryGetWebMessageAsString(&text)) || !text) return S_OK;
            LPWSTR source = nullptr;
            args->get_Source(&source);
            PageMessage message;
            message.text = takeText(text);
            // The view's own event carries the messages of its top-level document only; a
            // frame's reach its ICoreWebView2Frame, which the program never listens to.
            message.fromMainFrame = true;
            // The origin is worked out from the address WebView2 reports for the sender, not from
            // anything in the message's text. An address without a web origin gives an empty
            // string, which a receiver must not take for a match.
            message.senderOrigin = webOriginOf(takeText(source)).value_or("");
            s->messages.emit(message);
            return S_OK;
        });
    subscribeEvent<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs>(
        *this, IID_ICoreWebView2ProcessFailedEventHandler, [v](auto* h, auto* t) { return v->add_ProcessFailed(h, t); },
        [v](EventRegistrationToken t) { v->remove_ProcessFailed(t); },
        [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            auto s = weak.lock();
            if (!s) return S_OK;
            // The starting value stands if the kind cannot be read, so such an event counts as a
            // crash of the page's process.
            COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
            args->get_ProcessFailedKind(&kind);
            switch (kind) {
                case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
                    // The view is gone with its browser process: only a new one shows a page.
                    s->processGone.emit(_("the web engine's process ended"));
                    break;
                case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
                    s->processGone.emit(_("its process crashed"));
                    break;
                case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: s->unresponsive.emit(true); break;
                default:
                    // A frame's, the GPU's or a helper's process: WebView2 starts it again itself.
                    break;
            }
            return S_OK;
        });
    subscribeEvent<ICoreWebView2DocumentTitleChangedEventHandler, IUnknown>(
        *this, IID_ICoreWebView2DocumentTitleChangedEventHandler,
        [v](auto* h, auto* t) { return v->add_DocumentTitleChanged(h, t); },
        [v](EventRegistrationToken t) { v->remove_DocumentTitleChanged(t); },
        [weak](ICoreWebView2* sender, IUnknown*) {
            // The view is asked for its title because this event's arguments carry none.
            auto s = weak.lock();
            if (!s || !sender) return S_OK;
            LPWSTR title = nullptr;
            if (SUCCEEDED(sender->get_DocumentTitle(&title)) && s->events)
                s->events->titleChanged.emit(takeText(title));
            return S_OK;
        });

    // The window's keys, before the page sees them.
    auto keys = callback<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                         ICoreWebView2AcceleratorKeyPressedEventArgs*>(
        IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
        [weak](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            auto s = weak.lock();
            // The window may have given no key handler; the keys then go to the page untouched.
            if (!s || !s->shared->acceleratorKey) return S_OK;
            // Starting from KEY_UP means that a kind that cannot be read is ignored, like any key
            // release. SYSTEM_KEY_DOWN has to be let through as well, because combinations with
            // Alt arrive under that kind.
            COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
            args->get_KeyEventKind(&kind);
            if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) {
                return S_OK;
            }
            UINT key = 0;
            args->get_VirtualKey(&key);
            COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
            args->get_PhysicalKeyStatus(&status);
            // WasKeyDown is set when the key was already down, so the handler can tell a held
            // key's repeats from a first press. Marking the event handled keeps the key from the
            // page, and happens only if the window used it.
            if (s->shared->acceleratorKey(key, status.WasKeyDown != FALSE)) args->put_Handled(TRUE);
            return S_OK;
        });
    EventRegistrationToken token{};
    if (SUCCEEDED(c->add_AcceleratorKeyPressed(keys.Get(), &token))) {
        // This event belongs to the controller, not the view, so subscribeEvent() does not fit.
        // The remover holds its own reference, which goes when release() has run the list, before
        // the controller is closed.
        ComPtr<ICoreWebView2Controller> held = c;
        unregister.push_back([held, token] { held->remove_AcceleratorKeyPressed(token); });
    }
}

// Awaits a WebView2 operation whose completion handler brings an HRESULT and a text.
template <typename Handler, typename Start>
Task<std::string> completesWithText(const IID& iid, Start start) {
    // A failure can come two ways: the call itself may be refused, and then the handler is not
    // waited for, or the handler may bring an error later. Both reach the awaiting caller as the
    // same kind of PlatformError.
    Deferred<std::string> done;
    auto handler = callback<Handler, HRESULT, LPCWSTR>(iid, [done](HRESULT hr, LPCWSTR text) {
        if (FAILED(hr)) {
            done.reject(std::make_exception_ptr(failureOf(hr)));
        } else {
            // Success without a text gives an empty string.
            done.resolve(text ? toUtf8(text) : std::string());
        }
        return S_OK;
    });
    // The start function may refer to locals of the calling coroutine, because that coroutine
    // stays suspended, with its locals alive, until this one finishes.
    const HRESULT hr = start(handler.Get());
    if (FAILED(hr)) throw failureOf(hr);
    co_return co_await done;
}

class WebView2View final : public WebViewController {
public:
    explicit WebView2View(std::shared_ptr<WebView2Engine::Shared> shared) : s_(std::make_shared<ViewState>()) {
        // The state points at the view's own events, which are destroyed with the view; the
        // destructor therefore disposes first and then clears the pointer, as a pending creation
        // can keep the state longer.
        s_->shared = std::move(shared);
        s_->events = &events();
    }
    ~WebView2View() override {
        dispose();
        s_->events = nullptr;
    }

    Task<void> initialize() override {
        // The coroutine works on its own copy of the pointer, since the view and its member may be
        // gone by the time it resumes. The methods below that wait for a completion do the same.
        auto s = s_;
        if (s->disposed) co_return;
        if (!s->shared->environment) throw PlatformError("no_environment", "the WebView2 environment does not exist");
        s->initializing.emplace();
        Deferred<Unit> done = *s->initializing;
        auto handler =
            callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                [s, done](HRESULT hr, ICoreWebView2Controller* controller) {
                    if (FAILED(hr) || !controller) {
                        // A success code that comes without a controller is reported as E_FAIL,
                        // because a failure carrying a success code would make no sense.
                        done.reject(std::make_exception_ptr(failureOf(FAILED(hr) ? hr : E_FAIL)));
                        return S_OK;
                    }
                    if (s->disposed) {
                        // Disposed while it was being made: it is released at once.
                        controller->Close();
                    } else {
                        // Attaching comes before resolving, so that the waiting coroutine finds
                        // the view in place.
                        s->attach(controller, s);
                    }
                    done.resolve(Unit{});
                    return S_OK;
                });
        const HRESULT hr = s->shared->environment->CreateCoreWebView2Controller(s->shared->parent, handler.Get());
        if (FAILED(hr)) {
            // The handler will not be called after a refused start, so nothing is left pending.
            s->initializing.reset();
            throw failureOf(hr);
        }
        co_await done;
        // A view disposed during creation also has none, but that is no error: initialize() then
        // returns quietly.
        if (!s->disposed && !s->view) throw PlatformError("no_view", "WebView2 made a controller without a view");
    }

    Task<void> addScriptAtDocumentCreation(std::string script) override {
        auto s = s_;
        if (!s->view) co_return;
        // Waiting for the completion matters to callers: a page loaded before it may start without
        // the script.
        co_await completesWithText<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [&](auto* handler) {
                return s->view->AddScriptToExecuteOnDocumentCreated(toWide(script).c_str(), handler);
            });
    }

    Task<void> loadUrl(std::string url) override {
        if (!s_->view) co_return;
        const HRESULT hr = s_->view->Navigate(toWide(url).c_str());
        if (FAILED(hr)) throw failureOf(hr);
    }

    Task<void> executeScript(std::string script) override {
        auto s = s_;
        if (!s->view) co_return;
        co_await completesWithText<ICoreWebView2ExecuteScriptCompletedHandler>(
            IID_ICoreWebView2ExecuteScriptCompletedHandler,
            [&](auto* handler) { return s->view->ExecuteScript(toWide(script).c_str(), handler); });
    }

    // The origin is dumped as JSON so that quotes and backslashes in it cannot end the JavaScript
    // string. The script is set between two statements on one line, so it has to close its last
    // statement with a semicolon and must not end in a line comment, which would swallow the rest.
    Task<void> executeReplyScript(std::string origin, std::string script) override {
        // ExecuteScript runs in the top-level document; the test of its origin runs there
        // too, as the reply does, so a document that replaced the asking one gets nothing.
        std::string guarded = "(() => { if (location.origin !== " + nlohmann::json(origin).dump() + ") return null; " +
                              script + " return null; })()";
        co_await executeScript(std::move(guarded));
    }

    Task<void> reload() override {
        if (s_->view) s_->view->Reload();
        co_return;
    }

    Task<void> reloadBypassingCache() override {
        auto s = s_;
        if (!s->view) co_return;
        // WebView2's Reload revalidates; the DevTools protocol's reload can skip the cache.
        co_await completesWithText<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>(
            IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, [&](auto* handler) {
                return s->view->CallDevToolsProtocolMethod(L"Page.reload", L"{\"ignoreCache\":true}", handler);
            });
    }

    void dispose() override {
        if (s_->disposed) return;
        // Set before the release so that a second call returns at once and a creation still under
        // way sees it. Afterwards the view is null, and calls that need it do nothing or return
        // empty values.
        s_->disposed = true;
        // A pending initialisation releases its controller when it completes (initialize()).
        s_->release();
        events().clear();
    }

    Subscription onLoadingStateChanged(std::function<void(LoadingState)> listener) override {
        return s_->loading.add(std::move(listener));
    }
    Subscription onWebMessage(std::function<void(PageMessage)> listener) override {
        return s_->messages.add(std::move(listener));
    }
    Subscription onProcessGone(std::function<void(std::string)> listener) override {
        return s_->processGone.add(std::move(listener));
    }
    Subscription onUnresponsive(std::function<void(bool)> listener) override {
        return s_->unresponsive.add(std::move(listener));
    }
    std::string title() const override {
        if (!s_->view) return {};
        LPWSTR title = nullptr;
        return SUCCEEDED(s_->view->get_DocumentTitle(&title)) ? takeText(title) : std::string();
    }
    std::string currentUrl() const override { return s_->source(); }

    // The window that shows the view, once there is one.
    NativeView nativeView() override { return s_->view ? s_->shared->parent : nullptr; }
    void goBack() override {
        if (s_->view) s_->view->GoBack();
    }
    void goForward() override {
        if (s_->view) s_->view->GoForward();
    }
    void print() override {
        // Printing goes through the page's own script. The task is started without being waited
        // for, so the caller learns of no failure.
        if (s_->view) spawn(executeScript("window.print()"));
    }
    // A factor, where 1 is the page's natural size and 1.5 is 150 percent. Without a controller it
    // answers 1.
    double zoomLevel() const override {
        double zoom = 1;
        if (s_->controller) s_->controller->get_ZoomFactor(&zoom);
        return zoom;
    }
    void setZoomLevel(double level) override {
        // A level set before initialize() has finished is dropped, not kept for later.
        if (s_->controller) s_->controller->put_ZoomFactor(level);
    }
    // WebView2 has a find bar of its own (Ctrl+F); the window has none to drive.
    void find(std::string, bool) override { events().findMatches.emit(0u); }
    void finishFind() override {}
    // Closing the window closes the view: WebView2 does not run beforeunload for it.
    Task<bool> askToClose() override { co_return true; }

private:
    std::shared_ptr<ViewState> s_;
};

}  // namespace

// The engine reaches the loader only through these two functions, so a caller can hand it others
// with the same shape.
EntryPoints loaderEntryPoints() {
    EntryPoints entry;
    entry.browserVersion = [](std::wstring& version) {
        LPWSTR text = nullptr;
        // The null argument asks for the installed runtime instead of one in a given folder. The
        // text is tested apart from the result, because success may come without a version.
        const HRESULT hr = ::GetAvailableCoreWebView2BrowserVersionString(nullptr, &text);
        if (text) {
            version = text;
            ::CoTaskMemFree(text);
        }
        return hr;
    };
    entry.createEnvironment = [](const std::wstring& folder,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        return ::CreateCoreWebView2EnvironmentWithOptions(nullptr, folder.c_str(), nullptr, handler);
    };
    return entry;
}

std::wstring defaultUserDataFolder() {
    PWSTR base = nullptr;
    std::wstring folder;
    // KF_FLAG_CREATE makes the local application data folder if it does not exist. If the path
    // cannot be had, the result is an empty string.
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base)) && base) {
        folder = std::wstring(base) + L"\\quorvel\\WebView2";
    }
    ::CoTaskMemFree(base);
    return folder;
}

WebView2Engine::WebView2Engine(EntryPoints entry, HWND parent, std::wstring userDataFolder,
                               AcceleratorKeyHandler acceleratorKey)
    : shared_(std::make_shared<Shared>()) {
    shared_->entry = std::move(entry);
    shared_->parent = parent;
    shared_->userDataFolder = std::move(userDataFolder);
    shared_->acceleratorKey = std::move(acceleratorKey);
    // Views made before the first setBounds() fill the window's client area. Without a parent the
    // bounds stay an empty rectangle.
    if (parent) ::GetClientRect(parent, &shared_->bounds);
}

WebView2Engine::~WebView2Engine() = default;

Task<std::optional<std::string>> WebView2Engine::runtimeVersion() {
    std::wstring version;
    const HRESULT hr = shared_->entry.browserVersion(version);
    // The loader answers "file not found" when no runtime is installed, and some versions
    // answer success without a version.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || (SUCCEEDED(hr) && version.empty())) {
        co_return std::nullopt;
    }
    if (FAILED(hr)) throw failureOf(hr);
    co_return toUtf8(version);
}

Task<void> WebView2Engine::createEnvironment() {
    auto shared = shared_;
    Deferred<Unit> done;
    auto handler =
        callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [shared, done](HRESULT hr, ICoreWebView2Environment* environment) {
                if (FAILED(hr) || !environment) {
                    done.reject(std::make_exception_ptr(failureOf(FAILED(hr) ? hr : E_FAIL)));
                } else {
                    // Stored before the task resolves, so that a caller may go straight on to
                    // initialize() a view.
                    shared->environment = environment;
                    done.resolve(Unit{});
                }
                return S_OK;
            });
    const HRESULT hr = shared->entry.createEnvironment(shared->userDataFolder, handler.Get());
    if (FAILED(hr)) throw failureOf(hr);
    co_await done;
}

std::unique_ptr<WebViewController> WebView2Engine::createController() {
    // The new view is empty until its initialize() has run, and it enters the controller list only
    // then.
    return std::make_unique<WebView2View>(shared_);
}

void WebView2Engine::setBounds(const RECT& bounds) {
    // Remembered as well as applied, since a view still being created takes its size from here in
    // attach().
    shared_->bounds = bounds;
    for (ICoreWebView2Controller* controller : shared_->controllers) controller->put_Bounds(bounds);
}

void WebView2Engine::focusViews() {
    for (ICoreWebView2Controller* controller : shared_->controllers) {
        controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

void WebView2Engine::showViews(bool visible) {
    // Reaches only the views attached so far and is not remembered: one attached later starts
    // hidden and needs another call to be seen.
    for (ICoreWebView2Controller* controller : shared_->controllers) controller->put_IsVisible(visible ? TRUE : FALSE);
}

Subscription WebView2Engine::onNotification(std::function<void(std::shared_ptr<PageNotification>)>) { return {}; }
void WebView2Engine::setPermissionMemory(const PermissionMemory*) {}
void WebView2Engine::addPageMenuItem(std::string, std::string) {}

}  // namespace quorvel::webview::webview2
