// Asking the user which client certificate to present when a server asks for one (TLS client
// authentication), as a card over the window of the view whose load asks:
//
//   Choose a certificate
//   app.example.com asks for a certificate to identify you.
//   ┌──────────────────────────────────────────────┐
//   │ Alice (selected)                             │
//   │ Token label — CN=Alice,O=Example             │
//   └──────────────────────────────────────────────┘
//   [Choose a file...]
//   Password of the file [........]       (once a file was chosen)
//   [ ] Remember for app.example.com after a restart
//                                        [Cancel] [Choose]
//
// The list holds the certificates of the user's smart cards and tokens (a
// ClientCertificateStore) and the file the user picked (PKCS#12 or PEM). The first is
// selected and has the focus: Enter chooses it. Cancel and Escape answer that there is none;
// the load then fails and the overlay says the site asks for a client certificate. A choice
// is remembered for the asking server for the program's run (across runs with the checkbox,
// a token's certificate only); a Cancel is not, and the server's next request asks again. A
// certificate that cannot be loaded (a wrong password) asks again, saying why.
//
// A token that wants its PIN before the chosen certificate's key signs asks with a card of
// its own: a password field, OK and Cancel. Neither a PIN nor a password is kept or logged.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "browser_ui/page_question.hpp"
#include "platform/client_certificates.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/services.hpp"
#include "webview/certificate_requests.hpp"
#include "webview/client_certificate_choices.hpp"

namespace quorvel {

// Widget names, for tests and for finding the parts from outside.
inline constexpr const char* kCertificatePromptName = "certificate-prompt";
inline constexpr const char* kCertificateTitleName = "certificate-title";
inline constexpr const char* kCertificateMessageName = "certificate-message";
inline constexpr const char* kCertificateListName = "certificate-list";
inline constexpr const char* kCertificateFileName = "certificate-file";
inline constexpr const char* kCertificatePasswordName = "certificate-password";
inline constexpr const char* kCertificateRememberName = "certificate-remember";
inline constexpr const char* kCertificateCancelName = "certificate-cancel";
inline constexpr const char* kCertificateChooseName = "certificate-choose";
inline constexpr const char* kCertificatePinPromptName = "certificate-pin-prompt";
inline constexpr const char* kCertificatePinTitleName = "certificate-pin-title";
inline constexpr const char* kCertificatePinMessageName = "certificate-pin-message";
inline constexpr const char* kCertificatePinEntryName = "certificate-pin";
inline constexpr const char* kCertificatePinCancelName = "certificate-pin-cancel";
inline constexpr const char* kCertificatePinOkName = "certificate-pin-ok";

inline constexpr int kCertificatePromptMaxWidth = 520;

class ClientCertificatePrompts {
public:
    // Cards are laid on `overlay` (the window's outermost one). `choices` must outlive this;
    // `store` and `fileDialog` too, when given (null: no token list, no "Choose a file...").
    ClientCertificatePrompts(GtkOverlay* overlay, webview::ClientCertificateChoices& choices,
                             ClientCertificateStore* store, FileDialog* fileDialog);
    // Takes an open card away; the requests still waiting get no certificate.
    ~ClientCertificatePrompts();
    ClientCertificatePrompts(const ClientCertificatePrompts&) = delete;
    ClientCertificatePrompts& operator=(const ClientCertificatePrompts&) = delete;

    // `asker` is the view of the page whose load asks.
    void request(std::shared_ptr<webview::ClientCertificateRequest> request, NativeView asker);
    void requestPin(webview::CertificatePinRequest request, NativeView asker);

private:
    struct Card;
    // A request waiting for its card, with the view that asked (held until it is answered).
    struct Waiting {
        std::shared_ptr<webview::ClientCertificateRequest> request;
        GlibPtr<GtkWidget> asker;
        webview::ClientCertificateRequest* operator->() const { return request.get(); }
    };
    struct Retry {
        std::string problem;                                   // why the last choice failed
        std::optional<webview::ClientCertificateSource> file;  // the file chosen then
    };
    void askNext(std::optional<Retry> retry);
    void showCard(std::vector<TokenCertificate> tokens, std::optional<Retry> retry);
    void answer(const std::shared_ptr<Card>& card, std::string_view choice);
    void settleWaiting(const std::string& host, const std::shared_ptr<webview::ClientCertificate>& certificate);
    void chooseFile(const std::shared_ptr<Card>& card);

    std::weak_ptr<PageQuestions> questions_;  // the window's; closed when it goes
    webview::ClientCertificateChoices& choices_;
    ClientCertificateStore* store_;
    FileDialog* fileDialog_;
    AskedQuestion asked_;              // the first one waiting
    std::deque<Waiting> waiting_;      // the first one is asked
    webview::Subscription withdrawn_;  // of the first one
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvel
