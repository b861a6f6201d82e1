// The user's token certificates as p11-kit lists them: every module of the user's p11-kit
// configuration (smart cards, SoftHSM, ...) except the trust modules (CA anchors), every
// token, every certificate object that is not an authority's.
#pragma once

#include "platform/client_certificates.hpp"

namespace quorvel {

class P11KitCertificateStore final : public ClientCertificateStore {
public:
    // Loads the modules at each call and releases them after: a card put in later is found.
    std::vector<TokenCertificate> list() override;
};

}  // namespace quorvel
