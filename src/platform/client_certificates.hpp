// The certificates the user holds for TLS client authentication, as the desktop lists them:
// those on the smart cards and tokens of the user's PKCS#11 modules. A PKCS#12 or PEM file
// the user picks is not listed here; the question offers it on its own ("Choose a file...").
// The p11-kit implementation lives in platform/gtk; tests use the scripted one below.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// One certificate of a token, with a private key there to go with it.
struct TokenCertificate {
    std::string name;    // what the user calls it: the object's label, else its subject
    std::string detail;  // where it is and whose it is: the token's label and the subject
    std::string uri;     // its PKCS#11 URI ("pkcs11:token=...;id=...;type=cert")
    std::string keyUri;  // the PKCS#11 URI of its private key on the same token
};

class ClientCertificateStore {
public:
    virtual ~ClientCertificateStore() = default;
    // Every certificate on the tokens the user's modules offer, in the modules' order. Nothing
    // when there is no module or no token; it never throws. Blocking: the modules may take
    // their time (a card reader); call it on a worker.
    virtual std::vector<TokenCertificate> list() = 0;
};

// A store that lists what it was given.
class ScriptedClientCertificateStore final : public ClientCertificateStore {
public:
    explicit ScriptedClientCertificateStore(std::vector<TokenCertificate> certificates)
        : certificates_(std::move(certificates)) {}
    std::vector<TokenCertificate> list() override { return certificates_; }

private:
    std::vector<TokenCertificate> certificates_;
};

}  // namespace quorvel
