/*
 * Plays the WebView2 runtime for tests: entryPoints() hands the engine functions that create COM
 * objects which log the engine's calls and let the test raise events. An environment makes
 * controllers, each with one view, and every completion is posted to the Loop so that it arrives
 * on a later turn. Data is shared by the test's object, the environments, the views and the queued
 * completions, so these can outlive ScriptedWebView2; its destructor clears `owner` to tell them
 * so. Event methods such as startNavigation act on the newest view and call its handlers directly,
 * so a controller must have been completed first.
 */
#include "scripted_webview2.hpp"

#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <map>

#include "platform/win32/wide_text.hpp"

namespace quorvel::testing {

using win32::toUtf8;

namespace {

// What the engine never calls: answered as the runtime answers a call it does not support.
#define QUORVEL_UNUSED(name, ...) \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }
// `Handler` is a type in a parameter list, where parentheses cannot go.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QUORVEL_UNUSED_EVENT(name, Handler)                       \
    QUORVEL_UNUSED(add_##name, Handler*, EventRegistrationToken*) \
    QUORVEL_UNUSED(remove_##name, EventRegistrationToken)
// NOLINTEND(bugprone-macro-parentheses)

LPWSTR copyText(const std::wstring& text) {
    // COM text results are freed by the caller with CoTaskMemFree, so they must come from this
    // allocator. One more character is taken for the terminator: "abc" needs four.
    auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
    return out;
}

// IUnknown for one interface, reference counted.
template <typename Interface>
class Unknown : public Interface {
public:
    // The id is held by reference, so it must live as long as the object; the derived classes pass
    // the SDK's global constants.
    explicit Unknown(const IID& iid) : iid_(iid) {}
    // Release deletes through this class, so the destructor must be virtual for the derived
    // members to be destroyed.
    virtual ~Unknown() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // Just IUnknown and the one interface are known. A request for a later version of an
        // interface gets E_NOINTERFACE.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *out = static_cast<Interface*>(this);
            // The pointer handed out carries its own reference, which the caller releases.
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because refs_ is gone once the object has deleted itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    const IID& iid_;
    // Starts at 1, the creator's reference. New objects are therefore put in a ComPtr with Attach;
    // assigning the raw pointer would add a second reference that nobody releases.
    std::atomic<ULONG> refs_{1};
};

}  // namespace

// The handlers one view holds for each event, by token.
template <typename Handler>
struct Registrations {
    // Each entry holds a reference to its handler until it is removed. The map is sorted by token,
    // so handlers run in the order they were added.
    std::map<int64_t, Microsoft::WRL::ComPtr<Handler>> items;
    // `next` belongs to the view and is shared by all its events, so a token is unique across
    // them. It is raised before use: the first token is 1, and 0 is never handed out.
    HRESULT add(Handler* handler, EventRegistrationToken* token, int64_t& next) {
        if (!handler || !token) return E_POINTER;
        token->value = ++next;
        items.emplace(token->value, handler);
        return S_OK;
    }
    // An unknown or already removed token erases nothing and still succeeds.
    HRESULT remove(EventRegistrationToken token) {
        items.erase(token.value);
        return S_OK;
    }
};

// The state shared by everything the engine may still hold after the test's object is gone.
// Objects and queued completions keep it through a shared_ptr and check `owner` before they touch
// the test's object.
struct ScriptedWebView2::Data {
    Data(Loop& l, ScriptedWebView2& o) : loop(l), owner(&o) {}
    // Held by reference, so the loop must outlive every object that can still post to it.
    Loop& loop;
    ScriptedWebView2* owner;  // null once the test's object is gone
    // Both counters go up when creation is asked for, before the outcome is known, so failed and
    // held creations count as well.
    int environments = 0;
    int controllers = 0;
    // Views are added and not taken out, closed ones included; the last one is the target of the
    // event methods.
    std::vector<Microsoft::WRL::ComPtr<ScriptedView>> views;
    // Every controller made, in order, so the test can read what the engine set on them.
    std::vector<Microsoft::WRL::ComPtr<ICoreWebView2Controller>> controllerObjects;
    // Completions set aside while holdControllers is on, in the order of the requests.
    std::vector<std::function<void()>> heldCreations;

    void record(std::string entry) {
        // Calls made after the test's object is gone are not logged, since the log went with it.
        if (owner) owner->log.push_back(std::move(entry));
    }
};

// The fields are public because the controller and ScriptedWebView2 read and change them directly.
class ScriptedView final : public Unknown<ICoreWebView2> {
public:
    explicit ScriptedView(std::shared_ptr<ScriptedWebView2::Data> data)
        : Unknown(IID_ICoreWebView2), data_(std::move(data)) {}

    std::shared_ptr<ScriptedWebView2::Data> data_;
    std::wstring source;
    std::wstring title;
    // Set by the controller's Close. From then on navigation, script, reload and devtools calls
    // fail with E_UNEXPECTED and log nothing, while handlers can still be removed.
    bool closed = false;
    int64_t nextToken = 0;
    Registrations<ICoreWebView2NavigationStartingEventHandler> navigationStarting;
    Registrations<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted;
    Registrations<ICoreWebView2WebMessageReceivedEventHandler> webMessages;
    Registrations<ICoreWebView2ProcessFailedEventHandler> processFailed;
    Registrations<ICoreWebView2DocumentTitleChangedEventHandler> titleChanged;
    Registrations<ICoreWebView2AcceleratorKeyPressedEventHandler> keys;  // the controller's
    Registrations<IUnknown> other;                                       // any other event

    // Counts the handlers still registered, the controller's key handlers included. Close clears
    // none of them, so whatever the engine forgets to remove stays visible here.
    int live() const {
        return static_cast<int>(navigationStarting.items.size() + navigationCompleted.items.size() +
                                webMessages.items.size() + processFailed.items.size() + titleChanged.items.size() +
                                keys.items.size() + other.items.size());
    }
    void record(std::string entry) { data_->record(std::move(entry)); }

    // Runs `fn` on a later turn, as the runtime completes its operations.
    template <typename Fn>
    void later(Fn fn) {
        data_->loop.post(std::move(fn));
    }

    // ICoreWebView2
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        *uri = copyText(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (closed) return E_UNEXPECTED;
        record("navigate " + toUtf8(uri));
        // The source changes at once but no event follows; the test raises start and completion
        // itself through startNavigation and completeNavigation.
        source = uri;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return navigationStarting.add(h, t, nextToken);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
        return navigationStarting.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return navigationCompleted.add(h, t, nextToken);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
        return navigationCompleted.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return processFailed.add(h, t, nextToken);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
        return processFailed.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return webMessages.add(h, t, nextToken);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
        return webMessages.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return titleChanged.add(h, t, nextToken);
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken t) override {
        return titleChanged.remove(t);
    }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* value) override {
        *value = copyText(title);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        if (closed) return E_UNEXPECTED;
        record("script " + toUtf8(script));
        // The ComPtr keeps the handler alive until the loop gets to it, as the caller may drop its
        // own reference right after this call. ExecuteScript and CallDevToolsProtocolMethod do the
        // same.
        Microsoft::WRL::ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> h = handler;
        // Every script gets the same id, so ids cannot tell two scripts apart; the log can.
        later([h] { h->Invoke(S_OK, L"script-1"); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        if (closed) return E_UNEXPECTED;
        record("execute " + toUtf8(script));
        Microsoft::WRL::ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> h = handler;
        // Nothing is run: each script succeeds with the JSON text null, whatever it says.
        later([h] { h->Invoke(S_OK, L"null"); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        if (closed) return E_UNEXPECTED;
        record("reload");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR method, LPCWSTR parameters, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
        if (closed) return E_UNEXPECTED;
        record("devtools " + toUtf8(method) + " " + toUtf8(parameters));
        Microsoft::WRL::ComPtr<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler> h = handler;
        // An empty JSON object, whichever method was called; tests check the logged name and
        // parameters instead.
        later([h] { h->Invoke(S_OK, L"{}"); });
        return S_OK;
    }
    // Going back or forward succeeds without a log entry or a change of source.
    HRESULT STDMETHODCALLTYPE GoBack() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return S_OK; }

    // The interface's methods are pure virtual, so each needs a definition before the class can be
    // created. These leave their out parameters untouched, so a caller must look at the result
    // first.
    QUORVEL_UNUSED(get_Settings, ICoreWebView2Settings**)
    QUORVEL_UNUSED(NavigateToString, LPCWSTR)
    QUORVEL_UNUSED_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
    QUORVEL_UNUSED_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
    QUORVEL_UNUSED_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
    QUORVEL_UNUSED_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    QUORVEL_UNUSED_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    QUORVEL_UNUSED_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
    QUORVEL_UNUSED_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
    QUORVEL_UNUSED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    QUORVEL_UNUSED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                   ICoreWebView2CapturePreviewCompletedHandler*)
    QUORVEL_UNUSED(PostWebMessageAsJson, LPCWSTR)
    QUORVEL_UNUSED(PostWebMessageAsString, LPCWSTR)
    QUORVEL_UNUSED(get_BrowserProcessId, UINT32*)
    QUORVEL_UNUSED(get_CanGoBack, BOOL*)
    QUORVEL_UNUSED(get_CanGoForward, BOOL*)
    QUORVEL_UNUSED(GetDevToolsProtocolEventReceiver, LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**)
    QUORVEL_UNUSED(Stop)
    QUORVEL_UNUSED_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
    QUORVEL_UNUSED(AddHostObjectToScript, LPCWSTR, VARIANT*)
    QUORVEL_UNUSED(RemoveHostObjectFromScript, LPCWSTR)
    QUORVEL_UNUSED(OpenDevToolsWindow)
    QUORVEL_UNUSED_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
    QUORVEL_UNUSED(get_ContainsFullScreenElement, BOOL*)
    QUORVEL_UNUSED_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    QUORVEL_UNUSED(AddWebResourceRequestedFilter, const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
    QUORVEL_UNUSED(RemoveWebResourceRequestedFilter, const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
    QUORVEL_UNUSED_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
};

namespace {

// Remembers what the engine sets on it so that the test can read it back, and shares its view's
// closed flag, log and token counter.
class ScriptedController final : public Unknown<ICoreWebView2Controller> {
public:
    explicit ScriptedController(Microsoft::WRL::ComPtr<ScriptedView> view)
        : Unknown(IID_ICoreWebView2Controller), view_(std::move(view)) {}

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* value) override {
        *value = visible;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
        visible = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* value) override {
        *value = bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        bounds = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* value) override {
        *value = zoom;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double value) override {
        zoom = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                        EventRegistrationToken* t) override {
        // Key handlers are the controller's in the API but are kept on the view, so live() counts
        // them and their tokens come from the same counter.
        return view_->keys.add(h, t, view_->nextToken);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override {
        return view_->keys.remove(t);
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        // Closing twice succeeds, but one entry is logged, so a test can expect a single "close"
        // for each view.
        if (!view_->closed) view_->record("close");
        view_->closed = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        // The view cannot be fetched from a closed controller; the engine has to take it before
        // that.
        if (view_->closed) return E_UNEXPECTED;
        // Get() adds no reference, so the one the caller will release is added by hand.
        view_->AddRef();
        *out = view_.Get();
        return S_OK;
    }

    QUORVEL_UNUSED_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
    QUORVEL_UNUSED(SetBoundsAndZoomFactor, RECT, double)
    QUORVEL_UNUSED_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
    QUORVEL_UNUSED_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
    QUORVEL_UNUSED_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
    QUORVEL_UNUSED(get_ParentWindow, HWND*)
    QUORVEL_UNUSED(put_ParentWindow, HWND)
    QUORVEL_UNUSED(NotifyParentWindowPositionChanged)

    BOOL visible = TRUE;
    // An all-zero rectangle until the engine calls put_Bounds.
    RECT bounds{};
    double zoom = 1;

private:
    // Keeps the view alive for as long as the engine holds the controller.
    Microsoft::WRL::ComPtr<ScriptedView> view_;
};

class ScriptedEnvironment final : public Unknown<ICoreWebView2Environment> {
public:
    explicit ScriptedEnvironment(std::shared_ptr<ScriptedWebView2::Data> data)
        : Unknown(IID_ICoreWebView2Environment), data_(std::move(data)) {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        // A window that is already gone is refused on the spot: no count, no log entry, and the
        // handler is not called.
        if (!::IsWindow(parent)) return E_INVALIDARG;
        data_->controllers++;
        data_->record("controller");
        Microsoft::WRL::ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> h = handler;
        // The outcome is fixed when the engine asks, not when the completion runs, so changing
        // controllerResult afterwards affects later requests alone. Without an owner the creation
        // fails.
        const HRESULT result = data_->owner ? data_->owner->controllerResult : E_FAIL;
        auto data = data_;
        // Captures the shared data and not `this`, because the engine may release the environment
        // before the completion runs.
        auto complete = [h, result, data] {
            // A failed creation adds no view and no controller, so the two lists stay the same
            // length and their last entries belong together.
            if (FAILED(result)) {
                h->Invoke(result, nullptr);
                return;
            }
            Microsoft::WRL::ComPtr<ScriptedView> view;
            view.Attach(new ScriptedView(data));
            // Stored before the handler is called, so that anything reading the newest view or
            // controller from inside it finds this one.
            data->views.push_back(view);
            Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller;
            controller.Attach(new ScriptedController(view));
            data->controllerObjects.push_back(controller);
            // The pointer is lent for the call; the engine must take its own reference to keep the
            // controller.
            h->Invoke(S_OK, controller.Get());
        };
        // Holding lets a test act between request and completion, for example close the window
        // first. releaseControllers sends the held ones on.
        if (data_->owner && data_->owner->holdControllers) {
            data_->heldCreations.push_back(std::move(complete));
        } else {
            data_->loop.post(std::move(complete));
        }
        // Success here means just that the request was accepted; a scripted failure goes to the
        // handler.
        return S_OK;
    }

    QUORVEL_UNUSED(CreateWebResourceResponse, IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**)
    QUORVEL_UNUSED(get_BrowserVersionString, LPWSTR*)
    QUORVEL_UNUSED_EVENT(NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler)

private:
    std::shared_ptr<ScriptedWebView2::Data> data_;
};

class NavigationCompletedArgs final : public Unknown<ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
        : Unknown(IID_ICoreWebView2NavigationCompletedEventArgs), success_(success), status_(status) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
        *value = success_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
        *value = status_;
        return S_OK;
    }
    // The same id as NavigationStartingArgs gives, so a start and its completion match, but so do
    // two separate navigations.
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
        *value = 1;
        return S_OK;
    }

private:
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

class NavigationStartingArgs final : public Unknown<ICoreWebView2NavigationStartingEventArgs> {
public:
    // Takes its own copy of the address, so an engine that keeps the arguments after the event can
    // still read it.
    explicit NavigationStartingArgs(std::wstring uri)
        : Unknown(IID_ICoreWebView2NavigationStartingEventArgs), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        *value = copyText(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
        *value = FALSE;
        return S_OK;
    }
    QUORVEL_UNUSED(get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
        *value = FALSE;
        return S_OK;
    }
    // Cancelling is answered with E_NOTIMPL and get_Cancel stays FALSE, so the arguments do not
    // record whether a handler tried to stop the navigation.
    QUORVEL_UNUSED(put_Cancel, BOOL)
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
        *value = 1;
        return S_OK;
    }

private:
    std::wstring uri_;
};

class WebMessageArgs final : public Unknown<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // With `notAString` the text is taken to be finished JSON, such as {"a":1}; otherwise it is
    // the string the page posted.
    WebMessageArgs(std::wstring source, std::wstring text, bool notAString)
        : Unknown(IID_ICoreWebView2WebMessageReceivedEventArgs),
          source_(std::move(source)),
          text_(std::move(text)),
          notAString_(notAString) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
        *value = copyText(source_);
        return S_OK;
    }
    // A string gets quotes put round it and no escaping, so hi becomes "hi"; finished JSON is
    // passed on as it is.
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
        *value = copyText(notAString_ ? text_ : L"\"" + text_ + L"\"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        // As the runtime: E_INVALIDARG when the page posted something other than a string.
        if (notAString_) {
            *value = nullptr;
            return E_INVALIDARG;
        }
        *value = copyText(text_);
        return S_OK;
    }

private:
    std::wstring source_, text_;
    bool notAString_;
};

class ProcessFailedArgs final : public Unknown<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
        : Unknown(IID_ICoreWebView2ProcessFailedEventArgs), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
        *value = kind_;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class KeyArgs final : public Unknown<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    // `wasDown` marks a key that was already held, as when it repeats by itself; the repeat count
    // is 1 in both cases.
    KeyArgs(UINT key, bool wasDown) : Unknown(IID_ICoreWebView2AcceleratorKeyPressedEventArgs), key_(key) {
        status_.RepeatCount = 1;
        status_.WasKeyDown = wasDown;
    }
    // Each event is an ordinary key press; releases and the system key kinds are not produced.
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* value) override {
        *value = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* value) override {
        *value = key_;
        return S_OK;
    }
    // Bit 30 is where a Windows key message says whether the key was down before, so this agrees
    // with WasKeyDown. The other bits stay 0.
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* value) override {
        *value = status_.WasKeyDown ? (1 << 30) : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* value) override {
        *value = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        *value = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    // Public so that pressKey can read the handlers' verdict once they have run.
    BOOL handled = FALSE;

private:
    UINT key_;
    COREWEBVIEW2_PHYSICAL_KEY_STATUS status_{};
};

// Calls each handler in turn, inside the caller's own call and not through the loop, and ignores
// what it returns. Going through a copy also means that a handler removed by an earlier one during
// the same event still gets it, and that the copy's references keep it alive meanwhile.
template <typename Args, typename Handler, typename Sender>
void raise(Registrations<Handler>& list, Sender* sender, Args* args) {
    auto items = list.items;  // a handler may remove itself
    for (auto& [token, handler] : items) handler->Invoke(sender, args);
}

}  // namespace

ScriptedWebView2::ScriptedWebView2(Loop& loop) : data_(std::make_shared<Data>(loop, *this)) {}

// Views, environments and queued completions may still hold the data. With the owner cleared they
// stop logging, and new controller requests fail.
ScriptedWebView2::~ScriptedWebView2() { data_->owner = nullptr; }

void ScriptedWebView2::releaseControllers() {
    // Turned off first, so that a request made from now on completes in the normal way.
    holdControllers = false;
    // The exchange empties the held list before anything is posted. Completions go out in request
    // order and run on later turns, not inside this call.
    for (auto& complete : std::exchange(data_->heldCreations, {})) data_->loop.post(std::move(complete));
}

int ScriptedWebView2::environments() const { return data_->environments; }
int ScriptedWebView2::controllers() const { return data_->controllers; }

int ScriptedWebView2::liveRegistrations() const {
    int total = 0;
    // Goes through closed views as well, so a handler left on one still shows up.
    for (auto& view : data_->views) total += view->live();
    return total;
}

int ScriptedWebView2::openViews() const {
    int open = 0;
    for (auto& view : data_->views) open += view->closed ? 0 : 1;
    return open;
}

bool ScriptedWebView2::latestVisible() const {
    auto& list = data_->controllerObjects;
    // False when no controller was completed. The cast holds because the list is filled in one
    // place, with ScriptedController objects.
    return !list.empty() && static_cast<ScriptedController*>(list.back().Get())->visible;
}

RECT ScriptedWebView2::latestBounds() const {
    auto& list = data_->controllerObjects;
    // Reads as an all-zero rectangle when there is no controller yet, the same as one whose bounds
    // were never set.
    return list.empty() ? RECT{} : static_cast<ScriptedController*>(list.back().Get())->bounds;
}

void ScriptedWebView2::startNavigation(const std::wstring& url) {
    ScriptedView& view = *data_->views.back().Get();
    // Set before the event, so a handler that asks the view for its source gets the new address.
    view.source = url;
    Microsoft::WRL::ComPtr<NavigationStartingArgs> args;
    args.Attach(new NavigationStartingArgs(url));
    raise(view.navigationStarting, &view, args.Get());
}

// `success` and `status` are passed on as given, with no check that they agree, so a test can send
// any pair.
void ScriptedWebView2::completeNavigation(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    ScriptedView& view = *data_->views.back().Get();
    Microsoft::WRL::ComPtr<NavigationCompletedArgs> args;
    args.Attach(new NavigationCompletedArgs(success, status));
    raise(view.navigationCompleted, &view, args.Get());
}

// The sender's address comes from the test and not from the view's source, so a message can be
// made to come from another page than the one shown.
void ScriptedWebView2::postMessage(const std::wstring& source, const std::wstring& text, bool notAString) {
    ScriptedView& view = *data_->views.back().Get();
    Microsoft::WRL::ComPtr<WebMessageArgs> args;
    args.Attach(new WebMessageArgs(source, text, notAString));
    raise(view.webMessages, &view, args.Get());
}

// Just reports the failure: the view is not marked closed, and the calls on it go on working as
// before.
void ScriptedWebView2::failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    ScriptedView& view = *data_->views.back().Get();
    Microsoft::WRL::ComPtr<ProcessFailedArgs> args;
    args.Attach(new ProcessFailedArgs(kind));
    raise(view.processFailed, &view, args.Get());
}

void ScriptedWebView2::changeTitle(const std::wstring& title) {
    ScriptedView& view = *data_->views.back().Get();
    view.title = title;
    // This event's arguments are a plain IUnknown and carry nothing, so null is passed. The cast
    // gives the template a type to deduce. Handlers read the new title from the view, which is why
    // it is stored first.
    raise(view.titleChanged, &view, static_cast<IUnknown*>(nullptr));
}

bool ScriptedWebView2::pressKey(UINT virtualKey, bool wasDown) {
    ScriptedView& view = *data_->views.back().Get();
    Microsoft::WRL::ComPtr<KeyArgs> args;
    args.Attach(new KeyArgs(virtualKey, wasDown));
    // The sender is the controller, since the event is one of its own. The last controller and the
    // last view were made together, so they match.
    raise(view.keys, data_->controllerObjects.back().Get(), args.Get());
    // True when a handler marked the key as handled. The ComPtr keeps the arguments alive until
    // after this read.
    return args->handled != FALSE;
}

// The functions capture `this`, so they must not be called once this object is gone; completions
// already posted may still run, as they hold just the shared data.
webview::webview2::EntryPoints ScriptedWebView2::entryPoints() {
    webview::webview2::EntryPoints entry;
    entry.browserVersion = [this](std::wstring& out) {
        out = version;
        // An empty `version` is how a test says that no runtime is installed; `out` is then empty
        // too.
        return version.empty() ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : S_OK;
    };
    entry.createEnvironment = [this](const std::wstring&,
                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        data_->environments++;
        data_->record("environment");
        Microsoft::WRL::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> h = handler;
        // Read at the time of the request, like controllerResult, so a later change does not reach
        // a completion already queued.
        const HRESULT result = environmentResult;
        auto data = data_;
        data_->loop.post([h, result, data] {
            if (FAILED(result)) {
                h->Invoke(result, nullptr);
                return;
            }
            Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment;
            environment.Attach(new ScriptedEnvironment(data));
            // The local reference ends with this function, so the environment lives on only if the
            // handler took one of its own.
            h->Invoke(S_OK, environment.Get());
        });
        return S_OK;
    };
    return entry;
}

}  // namespace quorvel::testing
