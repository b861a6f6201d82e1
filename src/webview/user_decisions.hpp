// What the user asked the program to remember about web pages, kept in one small JSON file in
// the program's data folder: which sites may open which kinds of outside links (mailto:,
// tel:, an application's own scheme) without asking again, the permissions the user allowed
// or blocked for a site (notifications, location, ...), and the zoom level the user chose for
// a site, the client certificate of a token the user chose to present to a server (its
// PKCS#11 URIs and name, never a key or a PIN), and the folders the user chose or allowed for
// a site's workspace, and the sites that may open windows and start downloads without a click.
// The file is read once, at
// start, and replaced whole (atomically) at every change; a missing or damaged file means
// nothing was remembered.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "webview/certificate_requests.hpp"
#include "webview/page_permissions.hpp"

namespace quorvel::webview {

class UserDecisions final : public PermissionMemory {
public:
    // `path`: the JSON file; defaultPath() for the program.
    explicit UserDecisions(std::string path);
    static std::string defaultPath();

    bool allowsScheme(const std::string& origin, const std::string& scheme) const;
    // Remembers "always allow" and writes the file; a failure to write is reported on stderr
    // and the choice holds until the program ends.
    void allowScheme(const std::string& origin, const std::string& scheme);

    // The zoom level chosen for `origin`, when one other than 100 % was.
    std::optional<double> zoomLevel(const std::string& origin) const;
    // Remembers it (1 forgets it) and writes the file, as allowScheme.
    void setZoomLevel(const std::string& origin, double level);

    std::optional<bool> permission(const std::string& origin, PermissionKind kind) const override;
    std::map<std::string, bool> permissions(PermissionKind kind) const override;
    // Remembers the answer (both parts of a two-part kind); a kind asked every time is not kept.
    void rememberPermission(const std::string& origin, PermissionKind kind, bool allowed);
    // Forgets every permission answer (the outside-link choices stay).
    void forgetPermissions();

    // The token certificate kept for the server `host` (host[:port]).
    std::optional<ClientCertificateSource> clientCertificate(const std::string& host) const;
    // Keeps a token certificate for `host` (a file's is not kept) and writes the file, as
    // allowScheme.
    void rememberClientCertificate(const std::string& host, const ClientCertificateSource& source);
    void forgetClientCertificate(const std::string& host);

    bool allowsUnaskedStarts(const std::string& origin) const override;
    // Remembers it and writes the file, as allowScheme.
    void allowUnaskedStarts(const std::string& origin);

    // Whether `folder` (absolute and canonical) is one the user chose or allowed for
    // `origin`'s workspace, or inside one.
    bool allowsFolder(const std::string& origin, const std::string& folder) const;
    // Remembers it and writes the file, as allowScheme.
    void allowFolder(const std::string& origin, const std::string& folder);

private:
    void save() const;

    std::string path_;
    std::map<std::string, std::set<std::string>> schemesByOrigin_;
    std::map<std::string, std::map<std::string, bool>> permissionsByOrigin_;
    std::map<std::string, double> zoomByOrigin_;
    std::map<std::string, ClientCertificateSource> certificatesByHost_;
    std::map<std::string, std::set<std::string>> foldersByOrigin_;
    std::set<std::string> unaskedStartOrigins_;
};

}  // namespace quorvel::webview
