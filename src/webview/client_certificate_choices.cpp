/*
 * Keeps two stores in step, the map for this run and the decisions kept behind it: lookups try the
 * map first, while remembering and forgetting touch both.
 */
#include "webview/client_certificate_choices.hpp"

#include <utility>

namespace quorvel::webview {

std::optional<ChosenCertificate> ClientCertificateChoices::chosen(const std::string& host) const {
    if (auto it = byHost_.find(host); it != byHost_.end()) return it->second;
    // Not added to byHost_, so a kept choice comes back with a null `loaded` until remember() is
    // called for the host.
    if (std::optional<ClientCertificateSource> kept = decisions_.clientCertificate(host))
        return ChosenCertificate{std::move(*kept), nullptr};
    return std::nullopt;
}

void ClientCertificateChoices::remember(const std::string& host, ChosenCertificate certificate, bool acrossRuns) {
    if (acrossRuns && certificate.source.kind == ClientCertificateSource::Kind::Token) {
        decisions_.rememberClientCertificate(host, certificate.source);
    } else {
        // A choice for this run replaces one kept from before.
        decisions_.forgetClientCertificate(host);
    }
    // Moved only here, since the steps above still read certificate.source.
    byHost_.insert_or_assign(host, std::move(certificate));
}

void ClientCertificateChoices::forget(const std::string& host) {
    byHost_.erase(host);
    decisions_.forgetClientCertificate(host);
}

}  // namespace quorvel::webview
