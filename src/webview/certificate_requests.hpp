// A server asks a page's load for a client certificate (TLS client authentication), and a
// token asks for the PIN of the certificate chosen.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "webview/subscription.hpp"

namespace quorvel::webview {

// Where a client certificate comes from: a certificate of a token (a smart card, a software
// token) named by PKCS#11 URIs, or a PKCS#12 or PEM file the user picked.
struct ClientCertificateSource {
    enum class Kind { Token, File };
    Kind kind = Kind::Token;
    std::string location;     // the certificate's PKCS#11 URI, or the file's path
    std::string keyLocation;  // the PKCS#11 URI of its private key (a token's); empty for a file
    std::string name;         // what the user calls it
};

// A client certificate with its private key, loaded by the engine and ready to present. It
// holds no password.
class ClientCertificate {
public:
    virtual ~ClientCertificate() = default;
};

// The page's load waits until it is answered; a request released unanswered is answered with
// no certificate.
class ClientCertificateRequest {
public:
    virtual ~ClientCertificateRequest() = default;
    // The server that asks: its host, and ":port" when the port is not 443.
    virtual std::string host() const = 0;
    // Loads the certificate and key of `source`, a file's with `password` (which is not kept).
    // Throws PlatformError saying why it cannot (a wrong password, a file without a key).
    virtual std::shared_ptr<ClientCertificate> load(const ClientCertificateSource& source,
                                                    const std::string& password) = 0;
    // Presents `certificate` to the server, or none: the first answer counts.
    virtual void present(std::shared_ptr<ClientCertificate> certificate) = 0;
    virtual void presentNone() = 0;
    // Raised when the engine gives the request up (the load was stopped): no answer is wanted.
    virtual Subscription onWithdrawn(std::function<void()> listener) = 0;
};

// A token asks for its PIN before the key of a chosen certificate signs. The first call of
// `answer` counts; a request dropped unanswered is cancelled.
struct CertificatePinRequest {
    std::string host;       // the server the certificate is for, as ClientCertificateRequest::host
    bool retry = false;     // a PIN given before was wrong
    bool finalTry = false;  // one more wrong PIN locks the token
    std::function<void(std::optional<std::string> pin)> answer;  // nothing: cancelled
};

}  // namespace quorvel::webview
