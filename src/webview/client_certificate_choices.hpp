// Which client certificate the user chose for which server, so that a server is asked with a
// question once: for the program's run, or, when the user asked for it, across runs as well
// (a token's certificate only, kept as its PKCS#11 URIs in the decisions file; a file's
// certificate needs its password, which is never written anywhere). A Cancel is not
// remembered: the server's next request asks again. A certificate is only ever presented to
// the server it was chosen for.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "webview/certificate_requests.hpp"
#include "webview/user_decisions.hpp"

namespace quorvel::webview {

struct ChosenCertificate {
    ClientCertificateSource source;
    // The certificate as the engine loaded it; null for one remembered from an earlier run,
    // which is loaded again from its source.
    std::shared_ptr<ClientCertificate> loaded;
};

class ClientCertificateChoices {
public:
    // `decisions` keeps the choices across runs; it must outlive this.
    explicit ClientCertificateChoices(UserDecisions& decisions) : decisions_(decisions) {}

    // The certificate chosen for `host` (as ClientCertificateRequest::host names it).
    std::optional<ChosenCertificate> chosen(const std::string& host) const;
    // Remembers `certificate` for `host` for this run, and across runs with `acrossRuns` when
    // it is a token's.
    void remember(const std::string& host, ChosenCertificate certificate, bool acrossRuns);
    // Forgets the choice for `host` (it could not be loaded any more).
    void forget(const std::string& host);

private:
    UserDecisions& decisions_;
    std::map<std::string, ChosenCertificate> byHost_;
};

}  // namespace quorvel::webview
