#include "webview/webkit/webkit_engine.hpp"

#include <glib/gstdio.h>
#include <webkit/webkit.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bridge/reply.hpp"
#include "platform/gtk/freed_memory.hpp"
#include "platform/gtk/program_folder.hpp"
#include "platform/i18n.hpp"
#include "platform/user_languages.hpp"
#include "webview/sender_policy.hpp"
#include "webview/webkit/extension/page_host_protocol.hpp"
#include "webview/webkit/webkit_clipboard.hpp"
#include "webview/webkit/webkit_downloads.hpp"
#include "webview/webkit/webkit_features.hpp"
#include "webview/webkit/webkit_file_drop.hpp"
#include "webview/webkit/webkit_load_reports.hpp"
#include "webview/webkit/webkit_page_reply.hpp"
#include "webview/webkit/webkit_permissions.hpp"
#include "webview/webkit/webkit_popups.hpp"
#include "webview/webkit/webkit_spelling.hpp"
#include "webview/webkit/webkit_view_tiles.hpp"
#include "webview/webkit_error_codes.hpp"

namespace quorvel::webview {

namespace {

// The failure table reads WebKit's errors by these values (webkit_error_codes.hpp).
static_assert(webkit_errors::kNetworkUnknownProtocol == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL);
static_assert(webkit_errors::kNetworkCancelled == WEBKIT_NETWORK_ERROR_CANCELLED);
static_assert(webkit_errors::kPolicyCannotShowUri == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI);
static_assert(webkit_errors::kPolicyFrameLoadInterrupted ==
              WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
static_assert(webkit_errors::kPolicyRestrictedPort == WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT);
static_assert(webkit_errors::kMediaWillHandleLoad == WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD);
// And GIO's, which WebKit reports for the network and TLS.
static_assert(gio_errors::kResolverNotFound == G_RESOLVER_ERROR_NOT_FOUND);
static_assert(gio_errors::kResolverTemporaryFailure == G_RESOLVER_ERROR_TEMPORARY_FAILURE);
static_assert(gio_errors::kIoTimedOut == G_IO_ERROR_TIMED_OUT);
static_assert(gio_errors::kIoHostNotFound == G_IO_ERROR_HOST_NOT_FOUND);
static_assert(gio_errors::kIoHostUnreachable == G_IO_ERROR_HOST_UNREACHABLE);
static_assert(gio_errors::kIoNetworkUnreachable == G_IO_ERROR_NETWORK_UNREACHABLE);
static_assert(gio_errors::kIoConnectionRefused == G_IO_ERROR_CONNECTION_REFUSED);
static_assert(gio_errors::kIoProxyFailed == G_IO_ERROR_PROXY_FAILED);
static_assert(gio_errors::kIoProxyAuthFailed == G_IO_ERROR_PROXY_AUTH_FAILED);
static_assert(gio_errors::kIoProxyNeedAuth == G_IO_ERROR_PROXY_NEED_AUTH);
static_assert(gio_errors::kIoProxyNotAllowed == G_IO_ERROR_PROXY_NOT_ALLOWED);
static_assert(gio_errors::kIoConnectionClosed == G_IO_ERROR_CONNECTION_CLOSED);
static_assert(gio_errors::kIoNotConnected == G_IO_ERROR_NOT_CONNECTED);
static_assert(gio_errors::kTlsMisc == G_TLS_ERROR_MISC);
static_assert(gio_errors::kTlsBadCertificate == G_TLS_ERROR_BAD_CERTIFICATE);
static_assert(gio_errors::kTlsNotTls == G_TLS_ERROR_NOT_TLS);
static_assert(gio_errors::kTlsHandshake == G_TLS_ERROR_HANDSHAKE);
static_assert(gio_errors::kTlsCertificateRequired == G_TLS_ERROR_CERTIFICATE_REQUIRED);
static_assert(gio_errors::kTlsEof == G_TLS_ERROR_EOF);
static_assert(gio_errors::kTlsInappropriateFallback == G_TLS_ERROR_INAPPROPRIATE_FALLBACK);
static_assert(gio_errors::kCertificateUnknownCa == G_TLS_CERTIFICATE_UNKNOWN_CA);
static_assert(gio_errors::kCertificateBadIdentity == G_TLS_CERTIFICATE_BAD_IDENTITY);
static_assert(gio_errors::kCertificateNotActivated == G_TLS_CERTIFICATE_NOT_ACTIVATED);
static_assert(gio_errors::kCertificateExpired == G_TLS_CERTIFICATE_EXPIRED);
static_assert(gio_errors::kCertificateRevoked == G_TLS_CERTIFICATE_REVOKED);

constexpr const char* kProfileFolder = "quorvel";
// How long a page may go on not answering, after WebKit found it unresponsive (which takes it
// about three seconds), before the program says so: about 13 seconds in all, long enough for
// any honest piece of work and short enough that the user has not given up on the window.
constexpr guint kUnresponsiveSeconds = 10;
// Says on standard error when the web process extension is not in `extensionsDirectory`.
void warnIfExtensionMissing(const std::string& extensionsDirectory) {
    g_autofree gchar* module = g_build_filename(extensionsDirectory.c_str(), QUORVEL_PAGE_HOST_MODULE, nullptr);
    if (!g_file_test(module, G_FILE_TEST_IS_REGULAR)) {
        g_warning("%s is missing; the page cannot reach the desktop", module);
    }
}

// Creates a folder (and its parents) private to the user.
void makeFolder(const std::string& path) {
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
        int code = errno;
        throw PlatformError(std::to_string(code), "cannot create " + path + ": " + std::strerror(code));
    }
}

// Answers one page message through WebKit's reply to the user message that carried it:
// one message each way per request, and the page's resolver runs without any script being
// compiled. Dropped unanswered (the bridge sends nothing for some messages), the message
// tells the extension so, and it does nothing.
class UserMessageReply final : public PageReplyChannel {
public:
    UserMessageReply(WebKitUserMessage* message, std::shared_ptr<const bool> viewAlive)
        : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))), viewAlive_(std::move(viewAlive)) {}

    bool deliver(const std::string& origin, std::string& script) override {
        if (replied_ || !*viewAlive_) return false;
        // Floating: the reply sinks the parameters, and sending it sinks the reply.
        GVariant* parameters = replyParameters(script, origin);
        if (!parameters) return false;
        webkit_user_message_send_reply(message_.get(), webkit_user_message_new(page_host::kReplyName, parameters));
        replied_ = true;
        return true;
    }

    bool carriesTextBeside() const override { return true; }

private:
    GlibPtr<WebKitUserMessage> message_;
    std::shared_ptr<const bool> viewAlive_;
    bool replied_ = false;
};

// A new web view of the session with the scripts of `content`, its floating reference sunk
// into the one returned. Its settings are its own (popups it opens share them).
GlibPtr<WebKitWebView> newWebView(WebKitWebContext* context, WebKitNetworkSession* session,
                                  WebKitUserContentManager* content, const EngineOptions& options) {
    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    // Without a GPU, WebKit's GL compositing runs on llvmpipe: a second renderer on the CPU
    // that roughly doubles the web process's memory. Never composite then.
    if (options.preferSoftwareCompositing) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
#ifdef QUORVEL_WEB_INSPECTOR
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    // window.open works from a script as well as from a click, as in the browser engines
    // web applications are written for; where the window goes is decided on "create".
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    // Camera and microphone (getUserMedia) exist for pages, as in other browser engines; a page
    // still gets them only once the user allowed it.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    enableExpectedWebFeatures(settings);
    GtkWidget* widget =
        GTK_WIDGET(g_object_new(quorvelWebViewType(), "web-context", context, "network-session", session,
                                "user-content-manager", content, "settings", settings, nullptr));
    gtk_widget_set_hexpand(widget, TRUE);
    gtk_widget_set_vexpand(widget, TRUE);
    return GlibPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
}

// A page message as the extension sends it, in parameters of type page_host::kMessageType;
// no reply channel yet.
PageMessage pageMessageOf(GVariant* parameters) {
    gboolean mainFrame = FALSE;
    const char* origin = nullptr;
    g_autoptr(GVariant) bytes = nullptr;
    g_variant_get(parameters, "(b&s@ay)", &mainFrame, &origin, &bytes);
    gsize length = 0;
    const auto* text = static_cast<const char*>(g_variant_get_fixed_array(bytes, &length, 1));
    PageMessage page;
    page.fromMainFrame = mainFrame;
    page.senderOrigin = origin;
    page.text.assign(text ? text : "", text ? length : 0);
    return page;
}

class WebKitController final : public WithWebKitPage<WebViewController> {
public:
    explicit WebKitController(WebKitEngine& engine) : WithWebKitPage(engine), engine_(engine) {}
    ~WebKitController() override { dispose(); }

    Task<void> initialize() override {
        if (disposed_ || view_) co_return;
        WebKitNetworkSession* session = engine_.networkSession();
        if (!session) throw PlatformError("no-environment", "the web view environment was not created");

        content_.reset(webkit_user_content_manager_new());
        // The views this one opens share its scripts.
        addUserScript(clipboardPasteScript());
        g_autoptr(WebKitUserScript) drops = webkit_user_script_new_for_world(
            fileDropScript(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            fileDropWorld(), nullptr, nullptr);
        webkit_user_content_manager_add_script(content_.get(), drops);
        view_ = newWebView(engine_.webContext(), session, content_.get(), engine_.options());
        g_signal_connect(view_.get(), "load-changed", G_CALLBACK(&WebKitController::onLoadChanged), this);
        g_signal_connect(view_.get(), "user-message-received", G_CALLBACK(&WebKitController::onUserMessage), this);
        g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(&WebKitController::onProcessTerminated),
                         this);
        g_signal_connect(view_.get(), "notify::is-web-process-responsive",
                         G_CALLBACK(&WebKitController::onResponsivenessChanged), this);
        state_.attach(view_.get());
        g_object_set_data(G_OBJECT(view_.get()), kControllerKey, this);
        cancellable_.reset(g_cancellable_new());
    }

    Task<void> addScriptAtDocumentCreation(std::string script) override {
        if (disposed_ || !view_) co_return;
        addUserScript(script.c_str());
    }

    Task<void> loadUrl(std::string url) override {
        if (disposed_ || !view_) co_return;
        state_.userStartsLoad();
        webkit_web_view_load_uri(view_.get(), url.c_str());
    }

    Task<void> executeScript(std::string script) override {
        if (disposed_ || !view_ || pageGone_) co_return;
        Deferred<std::optional<std::string>> finished;
        webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, cancellable_.get(), &WebKitController::onEvaluated,
                                            new Deferred<std::optional<std::string>>(finished));
        std::optional<std::string> failure = co_await finished;
        if (failure) throw PlatformError("script", *failure);
    }

    Task<void> executeReplyScript(std::string origin, std::string script) override {
        if (disposed_ || !view_ || pageGone_) co_return;
        std::optional<std::string_view> payload = bridge::replyPayloadOf(script);
        // The bridge writes nothing else: a script of any other form could not be bound to the
        // origin without compiling it, and is dropped.
        if (!payload) {
            g_warning("a reply that is not the bridge's was dropped");
            co_return;
        }
        // The reply's JSON text becomes a string argument of a small fixed function, so the
        // engine never parses the reply as script: the page's resolver reads it with
        // JSON.parse, and the function's code is compiled once and cached. The argument
        // wraps the script's own buffer (no copy) and is marked trusted, which skips GLib's
        // UTF-8 check; replyPayloadOf made sure it is valid UTF-8 without NUL bytes.
        const size_t offset = static_cast<size_t>(payload->data() - script.data());
        const size_t length = payload->size();
        auto* buffer = new std::string(std::move(script));
        (*buffer)[offset + length] = '\0';
        GVariant* text = g_variant_new_from_data(
            G_VARIANT_TYPE_STRING, buffer->data() + offset, length + 1, TRUE,
            [](gpointer data) { delete static_cast<std::string*>(data); }, buffer);
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&arguments, "{sv}", "origin", g_variant_new_string(origin.c_str()));
        g_variant_builder_add(&arguments, "{sv}", "payload", text);
        Deferred<std::optional<std::string>> finished;
        callFunction(replyFunctionBody(), g_variant_builder_end(&arguments),
                     new Deferred<std::optional<std::string>>(finished));
        std::optional<std::string> failure = co_await finished;
        if (failure) throw PlatformError("script", *failure);
    }

    Task<void> reload() override {
        if (!disposed_ && view_) {
            state_.userStartsLoad();
            webkit_web_view_reload(view_.get());
        }
        co_return;
    }

    Task<void> reloadBypassingCache() override {
        if (!disposed_ && view_) {
            state_.userStartsLoad();
            webkit_web_view_reload_bypass_cache(view_.get());
        }
        co_return;
    }

    void dispose() override {
        if (disposed_) return;
        disposed_ = true;
        *alive_ = false;
        events().clear();
        loadingState_.clear();
        webMessage_.clear();
        processGone_.clear();
        unresponsive_.clear();
        stopWaitingForAnswer();
        // Cancelled before it is released: late script results then report the cancellation.
        if (cancellable_) g_cancellable_cancel(cancellable_.get());
        cancellable_.reset();
        content_.reset();
        state_.release();
        if (view_) {
            g_object_set_data(G_OBJECT(view_.get()), kControllerKey, nullptr);
            g_signal_handlers_disconnect_by_data(view_.get(), this);
            // A page stuck in a script would keep its process busy after the view is gone.
            if (!webkit_web_view_get_is_web_process_responsive(view_.get())) {
                webkit_web_view_terminate_web_process(view_.get());
            }
            // The widget itself goes when whatever shows it lets go of it.
            view_.reset();
        }
    }

    Subscription onLoadingStateChanged(std::function<void(LoadingState)> listener) override {
        return subscribe(loadingState_, std::move(listener));
    }
    Subscription onWebMessage(std::function<void(PageMessage)> listener) override {
        return subscribe(webMessage_, std::move(listener));
    }
    Subscription onProcessGone(std::function<void(std::string)> listener) override {
        return subscribe(processGone_, std::move(listener));
    }
    Subscription onUnresponsive(std::function<void(bool)> listener) override {
        return subscribe(unresponsive_, std::move(listener));
    }

private:
    template <typename... Args>
    Subscription subscribe(ListenerList<Args...>& listeners, std::function<void(Args...)> fn) {
        if (disposed_) return Subscription();
        return listeners.add(std::move(fn));
    }

    // The page's process ended. Unless the program ended it, the page is gone: scripts and
    // replies for it are dropped quietly until the next load brings a process back.
    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<WebKitController*>(data);
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        self->pageGone_ = true;
        self->pingSent_ = 0;
        self->stopWaitingForAnswer();
        // TRANSLATORS: these end the sentence "The page stopped working: %s."
        self->processGone_.emit(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                    ? _("it used more memory than allowed")
                                    : _("its process crashed"));
    }

    // WebKit says when the page's process stops answering (a script that never ends) and
    // when it answers again. The program reports it only after kUnresponsiveSeconds more, so
    // a page busy for a moment never puts the overlay up.
    static void onResponsivenessChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
        auto* self = static_cast<WebKitController*>(data);
        if (!webkit_web_view_get_is_web_process_responsive(view)) {
            if (!self->answerTimer_) {
                self->answerTimer_ = g_timeout_add_seconds(kUnresponsiveSeconds, &WebKitController::onNoAnswer, self);
            }
            return;
        }
        self->stopWaitingForAnswer();
        if (std::exchange(self->reportedStuck_, false)) self->unresponsive_.emit(false);
    }

    static gboolean onNoAnswer(gpointer data) {
        auto* self = static_cast<WebKitController*>(data);
        self->answerTimer_ = 0;
        self->reportedStuck_ = true;
        self->unresponsive_.emit(true);
        return G_SOURCE_REMOVE;
    }

    void stopWaitingForAnswer() {
        if (answerTimer_) g_source_remove(std::exchange(answerTimer_, 0));
    }

public:
    // A script that does nothing: its answer says the page's process runs scripts.
    void checkAnswering() override {
        if (disposed_ || !view_ || pageGone_) return;
        const gint64 now = g_get_monotonic_time();
        if (pingSent_ > 0) {
            // Still no answer, as long as WebKit waits before it calls a page unresponsive.
            if (now - pingSent_ >= kPingPatienceMicroseconds && !answerTimer_ && !reportedStuck_) {
                answerTimer_ = g_timeout_add_seconds(kUnresponsiveSeconds, &WebKitController::onNoAnswer, this);
            }
            return;
        }
        pingSent_ = now;
        auto* alive = new std::shared_ptr<bool>(alive_);
        webkit_web_view_evaluate_javascript(
            view_.get(), "0", -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                const std::unique_ptr<std::shared_ptr<bool>> alive(static_cast<std::shared_ptr<bool>*>(data));
                g_autoptr(GError) error = nullptr;
                g_autoptr(JSCValue) value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                (void)value;  // any answer, or an error, is an answer
                if (!**alive) return;
                auto* self = static_cast<WebKitController*>(g_object_get_data(source, kControllerKey));
                if (self) self->pingAnswered();
            },
            alive);
    }

private:
    static constexpr const char* kControllerKey = "quorvel-controller";
    static constexpr gint64 kPingPatienceMicroseconds = gint64{3} * G_USEC_PER_SEC;

    void pingAnswered() {
        pingSent_ = 0;
        if (!webkit_web_view_get_is_web_process_responsive(view_.get())) return;  // WebKit's own notice holds
        stopWaitingForAnswer();
        if (std::exchange(reportedStuck_, false)) unresponsive_.emit(false);
    }

    void addUserScript(const char* source) {
        g_autoptr(WebKitUserScript) script =
            webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_.get(), script);
    }

    // Calls the function of `body` in the page's world with the named `arguments`, a floating
    // vardict; `finished` hears how the call ended.
    void callFunction(const char* body, GVariant* arguments, Deferred<std::optional<std::string>>* finished) {
        // Held here, not floating: the engine copies the arguments before the call returns,
        // and this way they are released whether or not it takes a reference of its own.
        g_autoptr(GVariant) argumentList = g_variant_ref_sink(arguments);
        webkit_web_view_call_async_javascript_function(view_.get(), body, -1, argumentList, nullptr, nullptr,
                                                       cancellable_.get(), &WebKitController::onFunctionCalled,
                                                       finished);
    }

    // The value a script or function returns is not used; only whether it ran.
    static void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
        g_autoptr(GError) error = nullptr;
        [[maybe_unused]] g_autoptr(JSCValue) value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        settle(data, error);
    }

    static void onFunctionCalled(GObject* source, GAsyncResult* result, gpointer data) {
        g_autoptr(GError) error = nullptr;
        [[maybe_unused]] g_autoptr(JSCValue) value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        settle(data, error);
    }

    static void settle(gpointer data, const GError* error) {
        std::unique_ptr<Deferred<std::optional<std::string>>> finished(
            static_cast<Deferred<std::optional<std::string>>*>(data));
        // Cancelled: the view was disposed, and the script does nothing, as every late operation.
        if (!error || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            finished->resolve(std::nullopt);
        } else {
            finished->resolve(std::string(error->message));
        }
    }

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitController*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            self->pageGone_ = false;  // a reload or Retry's new view brings a process back
            self->loadingState_.emit(LoadingState::Loading);
        }
        if (event == WEBKIT_LOAD_FINISHED) {
            // Building the page and the window around it is over: what it freed goes back.
            gtk::returnFreedMemoryWhenSettled();
            // A load that starts again at once did not complete: no ready report for its empty page.
            if (!self->state_.loads.restarting()) self->loadingState_.emit(LoadingState::NavigationCompleted);
        }
    }

    // A page message from the web process extension, with what it read of the sender.
    static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
        auto* self = static_cast<WebKitController*>(data);
        if (g_strcmp0(webkit_user_message_get_name(message), page_host::kMessageName) != 0) return FALSE;
        GVariant* parameters = webkit_user_message_get_parameters(message);
        if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(page_host::kMessageType))) return TRUE;
        PageMessage page = pageMessageOf(parameters);
        page.replyChannel = std::make_shared<UserMessageReply>(message, self->alive_);
        page.userActivation = self->state_.transientActivation();
        self->webMessage_.emit(page);
        return TRUE;
    }

    WebKitEngine& engine_;
    bool disposed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once disposed
    GlibPtr<WebKitWebView> view_;
    GlibPtr<WebKitUserContentManager> content_;
    GlibPtr<GCancellable> cancellable_;
    bool pageGone_ = false;       // the page's process ended and no load has started since
    guint answerTimer_ = 0;       // counting down after WebKit found the page unresponsive
    gint64 pingSent_ = 0;         // when checkAnswering() sent the script not answered yet
    bool reportedStuck_ = false;  // unresponsive_ last said true
    ListenerList<LoadFailure> loadError_;
    ListenerList<LoadingState> loadingState_;
    ListenerList<PageMessage> webMessage_;
    ListenerList<std::string> processGone_;
    ListenerList<bool> unresponsive_;
};

}  // namespace

std::string installedWebExtensionsDirectory() { return gtk::besideProgram(QUORVEL_WEB_EXTENSIONS_FROM_BINDIR); }

WebKitEngine::WebKitEngine(std::string extensionsDirectory, std::optional<std::string> bridgeOrigin,
                           EngineOptions options)
    : extensionsDirectory_(std::move(extensionsDirectory)), bridgeOrigin_(std::move(bridgeOrigin)), options_(options) {}

WebKitEngine::~WebKitEngine() = default;

Task<std::optional<std::string>> WebKitEngine::runtimeVersion() {
    co_return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
        std::to_string(webkit_get_micro_version());
}

Task<void> WebKitEngine::createEnvironment() {
    if (session_) co_return;
    // Without it pages still load, but their desktop API calls reach nobody: say so once.
    warnIfExtensionMissing(extensionsDirectory_);
    // WebKit's cache model is one setting for the whole process, and a context reads it once,
    // when it is made, to size its cache of idle web processes. The web-browser model (the
    // default) keeps the process of every closed view, failed visit and Retry running for five
    // minutes, one per site and up to 30, for a browser's next tab on that site: here each is a
    // whole web process (40 to 90 MiB) left behind by a window that is gone. The
    // document-browser model caches no process, and keeps the disk cache and two pages of
    // back-forward cache; a new view starts a process of its own, as at start-up. It is set
    // through the default context before the program's own context is made, so that this one
    // is made with it.
    webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    context_.reset(webkit_web_context_new());
    // Before the first web view exists, so the first web process already loads it.
    webkit_web_context_set_web_process_extensions_directory(context_.get(), extensionsDirectory_.c_str());
    initializeNotificationPermissions(context_.get(), this);
    // Pages are asked for in the user's languages, in order (Accept-Language,
    // navigator.languages). WebKit's own choice reads only the message locale, ignores
    // LANGUAGE and sends "C" under the C locale.
    const std::vector<std::string> languages = userLanguageTags();
    std::vector<const gchar*> languageList;
    languageList.reserve(languages.size() + 1);
    for (const std::string& language : languages) languageList.push_back(language.c_str());
    languageList.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context_.get(), languageList.data());
    enableSpellChecking(context_.get());
    if (bridgeOrigin_) {
        webkit_web_context_set_web_process_extensions_initialization_user_data(
            context_.get(), g_variant_new_string(bridgeOrigin_->c_str()));
    }
    std::string data = std::string(g_get_user_data_dir()) + "/" + kProfileFolder;
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + kProfileFolder;
    makeFolder(data);
    makeFolder(cache);
    GlibPtr<WebKitNetworkSession> session(webkit_network_session_new(data.c_str(), cache.c_str()));
    if (!session) throw PlatformError("network-session", "cannot create the web view profile");
    WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(session.get());
    std::string cookieFile = data + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(cookies, cookieFile.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    session_ = std::move(session);
    g_signal_connect(session_.get(), "download-started", G_CALLBACK(&WebKitEngine::onDownloadStarted), this);
}

void WebKitEngine::onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<WebKitEngine*>(data);
    WebKitPageState* page = downloadWindowPage(self->pageOf(webkit_download_get_web_view(download)));
    // Nobody to decide where it goes: WebKit's own choice would write over existing files.
    if (!page || page->events().download.empty()) {
        webkit_download_cancel(download);
        return;
    }
    // A download nobody asked for: one per load may start, as browsers let pages do.
    if (!page->mayStart(HeldAction::Download)) {
        // Held once WebKit says what it would be called (the name the page's link gave it, or
        // the server's), so that the notice's Allow starts it again under that name. Nothing is
        // written before: WebKit waits for a destination.
        g_signal_connect(download, "decide-destination", G_CALLBACK(&WebKitEngine::onHeldDownloadNamed), self);
        g_signal_connect(download, "failed", G_CALLBACK(&WebKitEngine::onHeldDownloadFailed), self);
        return;
    }
    page->events().download.emit(wrapDownload(download, *self, page->view()));
}

gboolean WebKitEngine::onHeldDownloadNamed(WebKitDownload* download, const char* suggested, gpointer data) {
    static_cast<WebKitEngine*>(data)->holdDownload(download, suggested);
    return TRUE;
}

void WebKitEngine::onHeldDownloadFailed(WebKitDownload* download, GError*, gpointer data) {
    static_cast<WebKitEngine*>(data)->holdDownload(download, nullptr);
}

void WebKitEngine::holdDownload(WebKitDownload* download, const char* name) {
    g_signal_handlers_disconnect_by_data(download, this);
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    WebKitPageState* page = downloadWindowPage(pageOf(webkit_download_get_web_view(download)));
    HeldRequest held;
    if (page) held = page->heldRequest(HeldAction::Download, uri ? uri : "", name ? name : "");
    webkit_download_cancel(download);
    if (page) page->events().held.emit(held);
}

std::unique_ptr<WebViewController> WebKitEngine::createController() {
    return std::make_unique<WebKitController>(*this);
}

}  // namespace quorvel::webview
