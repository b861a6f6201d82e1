/*
 * Turns WebKit's permission signals into questions for the shell, or answers them on the spot. A
 * request is first sorted into a kind: one without a kind is allowed or denied at once, the others
 * are wrapped in a handle and emitted on the page's events, to be answered later. Frames send a
 * note of their origin ahead of a request, and the page state keeps it until the request is
 * matched with it. Stored answers come from the host's permission memory, which may be null; they
 * serve state queries, device lists and the notification origins given to web processes.
 */
#include "webview/webkit/webkit_permissions.hpp"

#include <string>
#include <utility>

#include "platform/glib_ptr.hpp"
#include "webview/permission_kinds.hpp"
#include "webview/webkit/extension/page_host_protocol.hpp"
#include "webview/webview_navigation_policy.hpp"

namespace quorvel::webview {

namespace {

// Empty while the view has no URI, and when no web origin can be made of the one it has; callers
// must handle both.
std::optional<std::string> topLevelOrigin(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? webOriginOf(uri) : std::nullopt;
}

// The origin a request of `kind` is asked in the name of: the frame that noted it last, or
// else the view's top-level document.
std::optional<std::string> askingOrigin(WebKitPageState& page, PermissionKind kind) {
    // The note comes first because the view's URI names only the outer page: when an embedded map
    // asks for the location, the question should name the map's origin, not that of the page
    // around it.
    if (std::optional<std::string> frame = page.takeFrameNote(permissionKindRule(kind).frameCategory)) return frame;
    return topLevelOrigin(page.view());
}

// What a request of WebKit asks for; nothing for the ones the program answers itself.
std::optional<PermissionKind> kindOf(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::ClipboardRead;
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return PermissionKind::ProtectedMedia;
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return PermissionKind::StorageAccess;
    // One WebKit request type covers screen, camera and microphone, so its flags decide. Audio and
    // video together give CameraAndMicrophone, video alone gives Camera, and what is left counts
    // as Microphone.
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Tested before the device flags, since a screen request without the video flag would
        // otherwise fall through to Microphone.
        if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::ScreenSharing;
        const bool audio = webkit_user_media_permission_is_for_audio_device(media);
        const bool video = webkit_user_media_permission_is_for_video_device(media);
        if (audio && video) return PermissionKind::CameraAndMicrophone;
        return video ? PermissionKind::Camera : PermissionKind::Microphone;
    }
    return std::nullopt;
}

// Holds a reference to WebKit's request so that the answer can come long after the signal handler
// has returned. The first answer wins, and dropping the handle unanswered denies the request.
class WebKitPermissionRequestHandle final : public PermissionRequest {
public:
    WebKitPermissionRequestHandle(WebKitPermissionRequest* request, PermissionKind kind,
                                  std::optional<std::string> origin)
        : request_(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))), kind_(kind), origin_(std::move(origin)) {}
    ~WebKitPermissionRequestHandle() override { deny(); }
    WebKitPermissionRequestHandle(const WebKitPermissionRequestHandle&) = delete;
    WebKitPermissionRequestHandle& operator=(const WebKitPermissionRequestHandle&) = delete;

    PermissionKind kind() const override { return kind_; }
    std::optional<std::string> origin() const override { return origin_; }
    void allow() override {
        // The request is moved out before it is answered, so a second allow() or deny(), the
        // destructor's included, finds null and does nothing. After allow(), for example, the
        // deny() on destruction has no effect.
        if (GlibPtr<WebKitPermissionRequest> request = std::exchange(request_, {})) {
            webkit_permission_request_allow(request.get());
        }
    }
    void deny() override {
        if (GlibPtr<WebKitPermissionRequest> request = std::exchange(request_, {})) {
            webkit_permission_request_deny(request.get());
        }
    }

private:
    GlibPtr<WebKitPermissionRequest> request_;  // null once answered
    PermissionKind kind_;
    std::optional<std::string> origin_;
};

// Keeps WebKit's notification alive while the shell shows it, and passes its "closed" signal on to
// the listeners.
class WebKitPageNotification final : public PageNotification {
public:
    explicit WebKitPageNotification(WebKitNotification* notification)
        : notification_(WEBKIT_NOTIFICATION(g_object_ref(notification))) {
        g_signal_connect(notification_.get(), "closed", G_CALLBACK(&WebKitPageNotification::onClosedSignal), this);
    }
    // WebKit may hold the notification longer than this object lives; a handler left connected
    // would then be called with a dangling pointer.
    ~WebKitPageNotification() override { g_signal_handlers_disconnect_by_data(notification_.get(), this); }
    WebKitPageNotification(const WebKitPageNotification&) = delete;
    WebKitPageNotification& operator=(const WebKitPageNotification&) = delete;

    uint64_t id() const override { return webkit_notification_get_id(notification_.get()); }
    std::string title() const override { return textOr(webkit_notification_get_title(notification_.get())); }
    std::string body() const override { return textOr(webkit_notification_get_body(notification_.get())); }
    void clicked() override { webkit_notification_clicked(notification_.get()); }
    Subscription onClosed(std::function<void()> listener) override { return closed_.add(std::move(listener)); }

private:
    // WebKit's getters may return null, from which a std::string must not be built.
    static std::string textOr(const char* text) { return text ? text : ""; }
    static void onClosedSignal(WebKitNotification*, gpointer data) {
        static_cast<WebKitPageNotification*>(data)->closed_.emit();
    }

    GlibPtr<WebKitNotification> notification_;
    ListenerList<> closed_;
};

// What the program answers without asking: pointer lock, which browsers grant and end with
// Escape; the list of media devices, to the sites allowed the camera or the microphone; and
// nothing to the request for installing media plug-ins, which is not the program's job.
std::optional<bool> answerWithoutAsking(WebKitWebView* view, WebKitPermissionRequest* request,
                                        const PermissionMemory* memory) {
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return true;
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        // The list is judged by the top-level page; a frame's note is not consulted here.
        const std::optional<std::string> origin = topLevelOrigin(view);
        if (!memory || !origin) return false;
        // One allowed device is enough, and a device never asked about counts as refused: camera
        // unanswered and microphone allowed gives false || true, so the list is given.
        return memory->permission(*origin, PermissionKind::Camera).value_or(false) ||
               memory->permission(*origin, PermissionKind::Microphone).value_or(false);
    }
    return false;
}

gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* page = static_cast<WebKitPageState*>(data);
    const std::optional<PermissionKind> kind = kindOf(request);
    if (!kind) {
        if (answerWithoutAsking(view, request, page->host().permissionMemory()).value_or(false)) {
            webkit_permission_request_allow(request);
        } else {
            webkit_permission_request_deny(request);
        }
        // TRUE tells WebKit the request is dealt with, so its default handling does not run as
        // well.
        return TRUE;
    }
    std::optional<std::string> origin;
    if (*kind == PermissionKind::StorageAccess) {
        // This request names its own asking party, as a domain. The origin passed on is therefore
        // a bare domain without a scheme, unlike the other kinds, and stays empty if WebKit gives
        // none.
        const char* domain = webkit_website_data_access_permission_request_get_requesting_domain(
            WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request));
        if (domain) origin = domain;
    } else {
        origin = askingOrigin(*page, *kind);
    }
    // Unheard, the request is released at once, which refuses it.
    page->events().permissionRequest.emit(
        std::make_shared<WebKitPermissionRequestHandle>(request, *kind, std::move(origin)));
    return TRUE;
}

gboolean onQueryPermissionState(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
    const PermissionMemory* memory = static_cast<WebKitPageState*>(data)->host().permissionMemory();
    const char* name = webkit_permission_state_query_get_name(query);
    const std::optional<PermissionKind> kind = name ? kindOfQueryName(name) : std::nullopt;

    // With no memory, or a name that has no kind here, the query is left unfinished for WebKit's
    // default handling.
    if (!memory || !kind) return FALSE;
    g_autofree gchar* origin =
        webkit_security_origin_to_string(webkit_permission_state_query_get_security_origin(query));
    // Three outcomes: no stored answer, or no origin text, reports "prompt"; a stored true reports
    // "granted"; a stored false reports "denied".
    const std::optional<bool> answer = origin ? memory->permission(origin, *kind) : std::nullopt;
    webkit_permission_state_query_finish(query, !answer   ? WEBKIT_PERMISSION_STATE_PROMPT
                                                : *answer ? WEBKIT_PERMISSION_STATE_GRANTED
                                                          : WEBKIT_PERMISSION_STATE_DENIED);
    return TRUE;
}

// A frame's note that it is about to ask (see the web process extension).
gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    // Messages with another name are left to other handlers. A note with the right name but the
    // wrong parameters is consumed and ignored.
    if (g_strcmp0(webkit_user_message_get_name(message), page_host::kPermissionNoteName) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(page_host::kPermissionNoteType))) return TRUE;
    const char* category = nullptr;
    const char* origin = nullptr;
    // The "&s" strings are borrowed from the message, so they are valid only while it lives. The
    // format must match kPermissionNoteType, checked above; change the two together.
    g_variant_get(parameters, "(&s&s)", &category, &origin);
    static_cast<WebKitPageState*>(data)->noteFrame(category, origin);
    return TRUE;
}

gboolean onShowNotification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
    static_cast<WebKitPageState*>(data)->host().notification(std::make_shared<WebKitPageNotification>(notification));
    return TRUE;
}

// A list of security origins, each parsed from an origin text; GList owns them.
GList* securityOrigins(const std::map<std::string, bool>& answers, bool allowed) {
    GList* origins = nullptr;
    for (const auto& [origin, answer] : answers) {
        // Answers of true, false and true give two origins for `allowed` and one for the opposite
        // call. No match leaves a null pointer, which is GLib's empty list.
        if (answer == allowed) origins = g_list_prepend(origins, webkit_security_origin_new_for_uri(origin.c_str()));
    }
    return origins;
}

// Unlike the view handlers, this one gets the host as its data. It reads the memory at each
// emission, so a later web process starts with the answers known by then. Origins without an
// answer are in neither list.
void onInitializeNotificationPermissions(WebKitWebContext* context, gpointer data) {
    const PermissionMemory* memory = static_cast<WebKitPageHost*>(data)->permissionMemory();
    if (!memory) return;
    const std::map<std::string, bool> answers = memory->permissions(PermissionKind::Notifications);
    GList* allowed = securityOrigins(answers, true);
    GList* blocked = securityOrigins(answers, false);
    webkit_web_context_initialize_notification_permissions(context, allowed, blocked);
    // Frees the list and drops the reference that each entry holds on its origin.
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
    g_list_free_full(blocked, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace

// The handlers cast their data straight to WebKitPageState and GLib takes no ownership of it, so
// `page` must stay valid until they are disconnected.
void connectPermissionHandlers(WebKitWebView* view, WebKitPageState* page) {
    g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), page);
    g_signal_connect(view, "query-permission-state", G_CALLBACK(onQueryPermissionState), page);
    g_signal_connect(view, "show-notification", G_CALLBACK(onShowNotification), page);
    g_signal_connect(view, "user-message-received", G_CALLBACK(onUserMessage), page);
}

// WebKit emits the signal when a web process is about to start, so connect this before the
// context's first page loads; a process started earlier would miss the stored answers.
void initializeNotificationPermissions(WebKitWebContext* context, WebKitPageHost* host) {
    g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(onInitializeNotificationPermissions),
                     host);
}

}  // namespace quorvel::webview
