#include "webview/webkit/webkit_page.hpp"

#include <webkit/webkit.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "webview/webkit/webkit_client_certificates.hpp"
#include "webview/webkit/webkit_context_menu.hpp"
#include "webview/webkit/webkit_file_chooser.hpp"
#include "webview/webkit/webkit_file_drop.hpp"
#include "webview/webkit/webkit_permissions.hpp"
#include "webview/webkit/webkit_popups.hpp"
#include "webview/webkit/webkit_sign_in.hpp"
#include "webview/webview_navigation_policy.hpp"

namespace quorvel::webview {

namespace {

// A note older than this no longer names a request: the frame's call was refused before it
// reached the program (a frame the page did not allow the feature), or is long answered.
constexpr gint64 kNoteLifetimeMicroseconds = gint64{2} * G_USEC_PER_SEC;
// A page cannot grow its list of notes without bound by calling in a loop.
constexpr size_t kMostFrameNotes = 16;

std::optional<std::string> originOfView(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? webOriginOf(uri) : std::nullopt;
}

gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = target ? target : "";
    const EntryAddress address = parseEntryAddress(url);
    if (!address.parses || engineShowsScheme(address.scheme)) return FALSE;
    // Another program's link: never a load (nor a load error); the shell asks the user.
    webkit_policy_decision_ignore(decision);
    static_cast<WebKitPageState*>(data)->events().outsideLink.emit(outsideLinkOf(view, url, false));
    return TRUE;
}

// A script dialog the page waits on, until it is answered or every copy of the request is
// gone (which dismisses it).
class HeldScriptDialog {
public:
    explicit HeldScriptDialog(WebKitScriptDialog* dialog) : dialog_(webkit_script_dialog_ref(dialog)) {}
    ~HeldScriptDialog() { answer(false, {}); }
    HeldScriptDialog(const HeldScriptDialog&) = delete;
    HeldScriptDialog& operator=(const HeldScriptDialog&) = delete;

    void answer(bool accepted, const std::string& text) {
        if (!dialog_) return;
        switch (webkit_script_dialog_get_dialog_type(dialog_.get())) {
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                webkit_script_dialog_confirm_set_confirmed(dialog_.get(), accepted);
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT:
                // Left unset, prompt() returns null: the user cancelled.
                if (accepted) webkit_script_dialog_prompt_set_text(dialog_.get(), text.c_str());
                break;
            case WEBKIT_SCRIPT_DIALOG_ALERT: break;
        }
        webkit_script_dialog_close(dialog_.get());
        dialog_.reset();
    }

private:
    GlibPtr<WebKitScriptDialog, webkit_script_dialog_unref> dialog_;
};

ScriptDialogKind scriptDialogKind(WebKitScriptDialogType type) {
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: return ScriptDialogKind::Confirm;
        case WEBKIT_SCRIPT_DIALOG_PROMPT: return ScriptDialogKind::Prompt;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: return ScriptDialogKind::BeforeUnload;
        case WEBKIT_SCRIPT_DIALOG_ALERT: break;
    }
    return ScriptDialogKind::Alert;
}

// TRUE always: WebKit's own dialog is titled with the page's whole address.
gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    auto* state = static_cast<WebKitPageState*>(data);
    // A page the user never touched cannot hold its window with "Leave this page?": it is
    // left at once, as browsers do. Answered here, while WebKit waits in this handler.
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM &&
        !state->userActivated()) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        state->controls.beforeUnloadAnswered(true);
        return TRUE;
    }
    const bool leavingQuestion =
        webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    if (state->dialogsSilenced() && !leavingQuestion) {
        // Left unset, confirm() is false and prompt() null.
        if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        return TRUE;
    }
    auto held = std::make_shared<HeldScriptDialog>(dialog);
    ScriptDialogRequest request;
    request.kind = scriptDialogKind(webkit_script_dialog_get_dialog_type(dialog));
    const char* message = webkit_script_dialog_get_message(dialog);
    request.message = message ? message : "";
    if (request.kind == ScriptDialogKind::Prompt) {
        const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
        request.defaultText = text ? text : "";
    }
    request.origin = originOfView(view);
    const bool leaving = request.kind == ScriptDialogKind::BeforeUnload;

    // The answer may come after the page is gone: it finds the page again by its view.
    auto asking = std::make_shared<GlibPtr<WebKitWebView>>(WEBKIT_WEB_VIEW(g_object_ref(view)));
    WebKitPageHost* host = &state->host();
    if (!leaving) request.silence = state->dialogSilencer();
    request.answer = [held, leaving, asking, host](bool accepted, const std::string& text) {
        held->answer(accepted, text);
        if (WebKitPageState* page = leaving ? nullptr : host->pageOf(asking->get())) page->dialogAnswered();
        // A question to close the window waits for this answer.
        if (!leaving) return;
        if (WebKitPageState* page = host->pageOf(asking->get())) page->controls.beforeUnloadAnswered(accepted);
    };
    state->events().scriptDialog.emit(request);
    // Whoever took the request holds the dialog now; nobody did: it is dismissed here.
    return TRUE;
}

// WebKit reports what is under the pointer each time it changes (a link, an image, editable
// text, ...); the link's address, or none, is what the window shows.
void onMouseTargetChanged(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    const char* uri = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
    static_cast<WebKitPageState*>(data)->events().linkHovered.emit(uri ? uri : "");
}

}  // namespace

OutsideLink outsideLinkOf(WebKitWebView* view, const std::string& url, bool userClickedWebLink) {
    return OutsideLink{url, parseEntryAddress(url).scheme, originOfView(view), userClickedWebLink};
}

WebKitPageState::WebKitPageState(WebKitPageHost& host, Page& page)
    : controls(*this), loads(page.events()), host_(host), page_(page) {
    g_weak_ref_init(&opener_, nullptr);
}

void WebKitPageState::attach(WebKitWebView* view) {
    release();
    view_ = view;
    if (!view_) return;
    host_.pages_[view_] = this;
    g_signal_connect(view_, "notify::title", G_CALLBACK(&WebKitPageState::onTitle), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitPageState::onLoadChanged), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(onMouseTargetChanged), this);
    connectPopups(view_, this);
    connectContextMenu(view_, this);
    followFileDrops(view_);
    connectFileChooser(view_);
    connectPermissionHandlers(view_, this);
    connectClientCertificateHandlers(view_, this);
    connectSignIn(view_, this);
    controls.attach(view_);
    loads.attach(view_);
    // Seen before the view handles them, and left to it.
    input_ = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(input_, GTK_PHASE_CAPTURE);
    g_signal_connect(input_, "event", G_CALLBACK(&WebKitPageState::onInput), this);
    gtk_widget_add_controller(GTK_WIDGET(view_), input_);
}

WebKitPageState::~WebKitPageState() {
    release();
    g_weak_ref_clear(&opener_);
}

void WebKitPageState::release() {
    if (!view_) return;
    WebKitWebView* view = std::exchange(view_, nullptr);
    if (GtkEventController* input = std::exchange(input_, nullptr))
        gtk_widget_remove_controller(GTK_WIDGET(view), input);
    controls.release();
    loads.release();
    g_signal_handlers_disconnect_by_data(view, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_window_properties(view), this);
    host_.pages_.erase(view);
    userPlaced_.clear();
    releasedNames_.clear();
}

void WebKitPageState::onTitle(WebKitWebView* view, GParamSpec*, gpointer data) {
    const char* title = webkit_web_view_get_title(view);
    static_cast<WebKitPageState*>(data)->events().titleChanged.emit(title ? title : "");
}

void WebKitPageState::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebKitPageState*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        if (self->signInGate_) self->signInGate_->topLevelLoadStarted();
        self->loadStarted_ = g_get_monotonic_time();
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        self->committed = true;
        // A new document, which the user has not touched unless they did since its load
        // started: the engine may tell of the commit after the page already shows and was
        // clicked.
        if (self->lastInput_ < self->loadStarted_) self->userActivated_ = false;
        self->startedWindow_ = false;
        self->startedDownload_ = false;
    }
}

bool WebKitPageState::transientActivation() const {
    // As long as browsers count a click as the user's wish to open or download something.
    constexpr gint64 kActivationMicroseconds = gint64{5} * G_USEC_PER_SEC;
    return lastInput_ > 0 && g_get_monotonic_time() - lastInput_ < kActivationMicroseconds;
}

bool WebKitPageState::mayStart(HeldAction what) {
    if (transientActivation()) return true;
    if (int& released = what == HeldAction::Window ? releasedWindows_ : releasedDownloads_; released > 0) {
        --released;
        return true;
    }
    const PermissionMemory* memory = host_.permissionMemory();
    const char* shown = webkit_web_view_get_uri(view_);
    if (std::optional<std::string> origin = shown ? webOriginOf(shown) : std::nullopt;
        memory && origin && memory->allowsUnaskedStarts(*origin))
        return true;
    bool& started = what == HeldAction::Window ? startedWindow_ : startedDownload_;
    return !std::exchange(started, true);
}

namespace {

// A view that may go before the notice that names it: the user's Allow then does nothing.
using WeakView = GlibWeak<WebKitWebView>;

// The world the program's own window.open runs in, out of reach of the page's scripts (which
// may have replaced theirs).
constexpr const char* kReleaseWorld = "quorvel-release";

}  // namespace

HeldRequest WebKitPageState::heldRequest(HeldAction what, std::string url, std::string name) {
    const char* shown = webkit_web_view_get_uri(view_);
    auto view = std::make_shared<WeakView>(view_);
    WebKitPageHost* host = &host_;
    return {what, shown ? webOriginOf(shown) : std::nullopt,
            [view, host, what, url = std::move(url), name = std::move(name)] {
                const GlibPtr<WebKitWebView> alive = view->get();
                WebKitPageState* page = alive ? host->pageOf(alive.get()) : nullptr;
                if (!page) return;
                if (what == HeldAction::Download) {
                    ++page->releasedDownloads_;
                    GlibPtr<WebKitDownload> again(webkit_web_view_download_uri(alive.get(), url.c_str()));
                    // Started by address alone, it would lose the name the page's link gave it.
                    if (again && !name.empty()) page->releasedNames_.emplace_back(std::move(again), name);
                    return;
                }
                // Opened by the page's own window.open, so that the new window's opener is the
                // page, as it would have been.
                ++page->releasedWindows_;
                const std::string script = "window.open(" + nlohmann::json(url).dump() + ", '_blank');";
                webkit_web_view_evaluate_javascript(alive.get(), script.c_str(), -1, kReleaseWorld, nullptr, nullptr,
                                                    nullptr, nullptr);
            }};
}

gboolean WebKitPageState::onInput(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS:
        case GDK_KEY_PRESS:
        case GDK_TOUCH_BEGIN: {
            auto* self = static_cast<WebKitPageState*>(data);
            self->userActivated_ = true;
            self->lastInput_ = g_get_monotonic_time();
            break;
        }
        default: break;
    }
    return FALSE;
}

std::function<void()> WebKitPageState::dialogSilencer() {
    // Two dialogs answered one after another: the third on offers to stop them, as browsers do.
    if (dialogsInARow_ < 2 || !view_) return {};
    auto asking = std::make_shared<GlibPtr<WebKitWebView>>(WEBKIT_WEB_VIEW(g_object_ref(view_)));
    WebKitPageHost* host = &host_;
    return [asking, host] {
        if (WebKitPageState* page = host->pageOf(asking->get())) page->dialogsSilenced_ = true;
    };
}

const std::shared_ptr<SignInGate>& WebKitPageState::signInGate() {
    if (!signInGate_) signInGate_ = std::make_shared<SignInGate>();
    return signInGate_;
}

std::optional<std::string> WebKitPageState::takeFrameNote(std::string_view category) {
    const gint64 now = g_get_monotonic_time();
    std::erase_if(frameNotes_, [now](const FrameNote& note) { return now - note.time > kNoteLifetimeMicroseconds; });
    for (auto it = frameNotes_.rbegin(); it != frameNotes_.rend(); ++it) {
        if (it->category != category) continue;
        std::string origin = it->origin;
        frameNotes_.erase(std::next(it).base());
        return origin;
    }
    return std::nullopt;
}

void WebKitPageState::noteFrame(const std::string& category, const std::string& origin) {
    if (frameNotes_.size() >= kMostFrameNotes) frameNotes_.pop_front();
    frameNotes_.push_back(FrameNote{category, origin, g_get_monotonic_time()});
}

void WebKitPageState::markUserPlacesDownload(WebKitDownload* download) {
    userPlaced_.emplace_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
}

bool WebKitPageState::takeUserPlacesDownload(WebKitDownload* download) {
    auto it = std::find_if(userPlaced_.begin(), userPlaced_.end(),
                           [download](const GlibPtr<WebKitDownload>& marked) { return marked.get() == download; });
    if (it == userPlaced_.end()) return false;
    userPlaced_.erase(it);
    return true;
}

std::optional<std::string> WebKitPageState::takeReleasedDownloadName(WebKitDownload* download) {
    auto it = std::find_if(releasedNames_.begin(), releasedNames_.end(),
                           [download](const auto& released) { return released.first.get() == download; });
    if (it == releasedNames_.end()) return std::nullopt;
    std::string name = std::move(it->second);
    releasedNames_.erase(it);
    return name;
}

void WebKitPageState::setOpener(WebKitWebView* opener) {
    popup_ = true;
    g_weak_ref_set(&opener_, opener);
}

GlibPtr<WebKitWebView> WebKitPageState::opener() const {
    return GlibPtr<WebKitWebView>(static_cast<WebKitWebView*>(g_weak_ref_get(const_cast<GWeakRef*>(&opener_))));
}

}  // namespace quorvel::webview
