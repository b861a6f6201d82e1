#include "webview/webkit/webkit_sign_in.hpp"

#include <memory>
#include <string>
#include <utility>

#include "platform/glib_ptr.hpp"
#include "webview/sign_in_gate.hpp"
#include "webview/webkit/webkit_page.hpp"

namespace quorvel::webview {

namespace {

bool asksForPassword(WebKitAuthenticationScheme scheme) {
    switch (scheme) {
        case WEBKIT_AUTHENTICATION_SCHEME_DEFAULT:
        case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC:
        case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST:
        case WEBKIT_AUTHENTICATION_SCHEME_NTLM:
        case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE: return true;
        default: return false;
    }
}

// "host", or "host:port" when the port is not the protocol's own.
std::string hostOf(WebKitAuthenticationRequest* request, const std::string& protocol) {
    const char* host = webkit_authentication_request_get_host(request);
    std::string shown = host ? host : "";
    const guint port = webkit_authentication_request_get_port(request);
    const guint usual = protocol == "https" || protocol == "wss" ? 443 : 80;
    if (port != 0 && port != usual) shown += ":" + std::to_string(port);
    return shown;
}

void give(WebKitAuthenticationRequest* request, const SignInAnswer& answer) {
    if (!answer.signIn) {
        // Without credentials the request goes on and the page gets the server's refusal (a
        // 401 page, a fetch's 401); cancelling it instead would fail the page's load.
        webkit_authentication_request_authenticate(request, nullptr);
        return;
    }
    // Kept for the session either way, as a browser does; in the keyring only when asked.
    WebKitCredential* credential = webkit_credential_new(
        answer.user.c_str(), answer.password.c_str(),
        answer.remember ? WEBKIT_CREDENTIAL_PERSISTENCE_PERMANENT : WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
}

// The question on its way to the user: answered once, and cancelled when it is dropped
// unanswered.
class AskedSignIn {
public:
    AskedSignIn(std::weak_ptr<SignInGate> gate, SignInRealm realm) : gate_(std::move(gate)), realm_(std::move(realm)) {}
    ~AskedSignIn() { answer(SignInAnswer{}); }
    AskedSignIn(const AskedSignIn&) = delete;
    AskedSignIn& operator=(const AskedSignIn&) = delete;

    void answer(const SignInAnswer& answer) {
        if (std::exchange(answered_, true)) return;
        if (const std::shared_ptr<SignInGate> gate = gate_.lock()) gate->answer(realm_, answer);
    }

private:
    std::weak_ptr<SignInGate> gate_;
    SignInRealm realm_;
    bool answered_ = false;
};

void offerProposed(WebKitAuthenticationRequest* request, SignInQuestion& question) {
    WebKitCredential* proposed = webkit_authentication_request_get_proposed_credential(request);
    if (!proposed) return;
    const char* user = webkit_credential_get_username(proposed);
    question.proposedUser = user ? user : "";
    // A password that was just refused is not offered again.
    const char* password = webkit_credential_get_password(proposed);
    if (!question.retry && password) question.proposedPassword = password;
    webkit_credential_free(proposed);
}

// A question waiting for its view to be put in a window. It finds the view's page again when
// it is asked: by then the page may be gone, and the question with it.
struct Unshown {
    WebKitPageHost* host;
    SignInQuestion question;
    GlibPtr<WebKitWebView> view;  // held from the moment it is shown until the question is emitted
};

void dropUnshown(gpointer data) { delete static_cast<Unshown*>(data); }

gboolean emitUnshown(gpointer data) {
    auto* unshown = static_cast<Unshown*>(data);
    if (WebKitPageState* page = unshown->host->pageOf(unshown->view.get()))
        page->events().signIn.emit(unshown->question);
    return G_SOURCE_REMOVE;
}

void onRooted(GtkWidget* view, GParamSpec*, gpointer data) {
    if (!gtk_widget_get_root(view)) return;
    auto* unshown = static_cast<Unshown*>(data);
    auto* later = new Unshown{unshown->host, std::move(unshown->question),
                              GlibPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view)))};
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&onRooted), data);
    // After the window's surroundings, which are built around the view once it is in.
    g_idle_add_full(G_PRIORITY_DEFAULT, emitUnshown, later, dropUnshown);
}

// A popup's first load may meet the server's question before the popup has a window: it is
// asked once the view shows in one. A view that goes unshown drops it, which cancels it.
void emitWhenShown(WebKitPageState& page, SignInQuestion question) {
    WebKitWebView* view = page.view();
    if (gtk_widget_get_root(GTK_WIDGET(view))) {
        page.events().signIn.emit(question);
        return;
    }
    g_signal_connect_data(
        view, "notify::root", G_CALLBACK(onRooted), new Unshown{&page.host(), std::move(question), nullptr},
        [](gpointer data, GClosure*) { dropUnshown(data); }, GConnectFlags{});
}

gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    auto* page = static_cast<WebKitPageState*>(data);
    if (!asksForPassword(webkit_authentication_request_get_scheme(request))) return FALSE;
    WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
    const char* scheme = origin ? webkit_security_origin_get_protocol(origin) : nullptr;
    const std::string protocol = scheme ? scheme : "";
    if (origin) webkit_security_origin_unref(origin);

    const char* realmName = webkit_authentication_request_get_realm(request);
    SignInRealm realm{hostOf(request, protocol), realmName ? realmName : "",
                      webkit_authentication_request_is_for_proxy(request) != FALSE};
    const std::shared_ptr<SignInGate> gate = page->signInGate();
    auto held =
        std::make_shared<GlibPtr<WebKitAuthenticationRequest>>(WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request)));
    const SignInGate::Step step =
        gate->request(realm, [held](const SignInAnswer& answer) { give(held->get(), answer); });
    if (step != SignInGate::Step::Ask) return TRUE;

    SignInQuestion question;
    question.host = realm.host;
    question.realm = realm.realm;
    question.forProxy = realm.forProxy;
    question.encrypted = protocol == "https" || protocol == "wss";
    question.retry = webkit_authentication_request_is_retry(request) != FALSE;
    question.canRemember = webkit_authentication_request_can_save_credentials(request) != FALSE;
    offerProposed(request, question);
    auto asked = std::make_shared<AskedSignIn>(gate, std::move(realm));
    question.answer = [asked](bool signIn, std::string user, std::string password, bool remember) {
        asked->answer(SignInAnswer{signIn, std::move(user), std::move(password), remember});
    };
    emitWhenShown(*page, std::move(question));
    return TRUE;
}

// A link the user clicked (or a script ran for the user's click) is a load the user asked for.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_is_user_gesture(action)) static_cast<WebKitPageState*>(data)->userStartsLoad();
    return FALSE;
}

}  // namespace

void connectSignIn(WebKitWebView* view, WebKitPageState* page) {
    g_signal_connect(view, "authenticate", G_CALLBACK(onAuthenticate), page);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), page);
}

}  // namespace quorvel::webview
