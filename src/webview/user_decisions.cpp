/*
 * Keeps what the user decided per origin or host (schemes, folders, zoom, permissions,
 * certificates, unasked starts) in maps and sets in memory, backed by one JSON file. The
 * constructor fills them from the file; after that queries read memory alone. A method that
 * changes something updates memory first and then calls save(), which writes the whole file anew
 * from memory. Entries the constructor skipped are therefore gone from the file after the next
 * save. Permission kinds are translated to stored names through storedNamesOf, so a combined kind
 * shares its answers with its parts.
 */
#include "webview/user_decisions.hpp"

#include <exception>
#include <nlohmann/json.hpp>
#include <vector>

#include "bridge/file_replace.hpp"
#include "platform/facilities.hpp"
#include "platform/files.hpp"
#include "webview/permission_kinds.hpp"

namespace quorvel::webview {

namespace {

// The member names of the file, used both by the constructor and by save(). Renaming one makes the
// decisions already stored under the old name unread, and the next save drops them.
constexpr const char* kSchemes = "externalSchemes";
constexpr const char* kPermissions = "permissions";
constexpr const char* kZoom = "zoom";
constexpr const char* kClientCertificates = "clientCertificates";
constexpr const char* kWorkspaceFolders = "workspaceFolders";
constexpr const char* kUnaskedStarts = "startsWithoutClick";

// Reads {origin: [text, ...]} into `into`, skipping what is no text.
void readTextSets(const nlohmann::json& stored, std::map<std::string, std::set<std::string>>& into) {
    for (const auto& [origin, names] : stored.items()) {
        if (!names.is_array()) continue;
        for (const auto& name : names) {
            // The origin's set is created only here, so an origin whose list holds no text gets no
            // entry.
            if (name.is_string()) into[origin].insert(name.get<std::string>());
        }
    }
}

// The member `name` of `stored` when it is an object.
const nlohmann::json* objectMember(const nlohmann::json& stored, const char* name) {
    // The pointer returned points into `stored`, so it is valid only as long as that value lives.
    // Null covers a missing member as well as one of another type.
    if (!stored.is_object()) return nullptr;
    auto it = stored.find(name);
    return it != stored.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

// Each member is checked by itself, so a damaged one costs only its own decisions and the others
// still load.
UserDecisions::UserDecisions(std::string path) : path_(std::move(path)) {
    std::optional<std::string> text;
    try {
        text = readRegularFile(path_);
    } catch (const std::exception&) {
        // Unreadable: nothing remembered, as with no file.
    }
    if (!text) return;
    // With exceptions turned off, broken JSON gives a discarded value instead of a throw. That
    // value is no object, so every block below skips it and the program starts with nothing
    // remembered.
    const nlohmann::json stored = nlohmann::json::parse(*text, nullptr, false);
    if (const nlohmann::json* schemes = objectMember(stored, kSchemes)) readTextSets(*schemes, schemesByOrigin_);
    if (const nlohmann::json* folders = objectMember(stored, kWorkspaceFolders))
        readTextSets(*folders, foldersByOrigin_);
    if (auto starts = stored.is_object() ? stored.find(kUnaskedStarts) : stored.end();
        starts != stored.end() && starts->is_array()) {
        for (const auto& origin : *starts) {
            if (origin.is_string()) unaskedStartOrigins_.insert(origin.get<std::string>());
        }
    }
    if (const nlohmann::json* zoom = objectMember(stored, kZoom)) {
        // Levels that are positive numbers only.
        for (const auto& [origin, level] : zoom->items()) {
            if (level.is_number() && level.get<double>() > 0) zoomByOrigin_[origin] = level.get<double>();
        }
    }
    if (const nlohmann::json* certificates = objectMember(stored, kClientCertificates)) {
        // A token's certificate by its PKCS#11 URIs; anything else is not read.
        for (const auto& [host, kept] : certificates->items()) {
            // For an entry that is no object, end() stands in for the failed search, so one test
            // below covers both cases.
            const auto uri = kept.is_object() ? kept.find("uri") : kept.end();
            if (uri == kept.end() || !uri->is_string() || !uri->get<std::string>().starts_with("pkcs11:")) continue;
            ClientCertificateSource source;
            source.location = uri->get<std::string>();
            // A missing or unsuitable key URI does not reject the entry: the certificate is kept
            // and its key location stays at its default.
            if (auto key = kept.find("keyUri");
                key != kept.end() && key->is_string() && key->get<std::string>().starts_with("pkcs11:"))
                source.keyLocation = key->get<std::string>();
            if (auto name = kept.find("name"); name != kept.end() && name->is_string())
                source.name = name->get<std::string>();
            certificatesByHost_.emplace(host, std::move(source));
        }
    }
    if (const nlohmann::json* permissions = objectMember(stored, kPermissions)) {
        for (const auto& [origin, answers] : permissions->items()) {
            if (!answers.is_object()) continue;
            for (const auto& [kind, allowed] : answers.items()) {
                // Names are not checked against the table of kinds: an unknown one stays in memory
                // and is written back by save().
                if (allowed.is_boolean()) permissionsByOrigin_[origin][kind] = allowed.get<bool>();
            }
        }
    }
}

std::string UserDecisions::defaultPath() { return userDataPath("quorvel", "decisions.json"); }

bool UserDecisions::allowsScheme(const std::string& origin, const std::string& scheme) const {
    auto it = schemesByOrigin_.find(origin);
    return it != schemesByOrigin_.end() && it->second.contains(scheme);
}

void UserDecisions::allowScheme(const std::string& origin, const std::string& scheme) {
    // The insert reports false for a scheme already allowed, which spares the write.
    if (!schemesByOrigin_[origin].insert(scheme).second) return;
    save();
}

std::optional<double> UserDecisions::zoomLevel(const std::string& origin) const {
    auto it = zoomByOrigin_.find(origin);
    if (it == zoomByOrigin_.end()) return std::nullopt;
    return it->second;
}

void UserDecisions::setZoomLevel(const std::string& origin, double level) {
    // 1.0 is the level of an origin without an entry, so it is stored by removing the entry. Going
    // from 1.25 to 1.0 erases and saves; setting 1.0 on an origin without an entry writes nothing.
    if (level == 1.0) {
        if (zoomByOrigin_.erase(origin) == 0) return;
    } else {
        auto [it, added] = zoomByOrigin_.try_emplace(origin, level);
        if (!added && it->second == level) return;
        it->second = level;
    }
    save();
}

std::optional<bool> UserDecisions::permission(const std::string& origin, PermissionKind kind) const {
    // For CameraAndMicrophone these are "camera" and "microphone". Stored as true and false they
    // give false; with "camera" alone stored the result is nothing, so the user is asked, even if
    // that one answer was a block. A kind without names, such as ScreenSharing, gives nothing for
    // every origin.
    const std::vector<std::string_view> names = storedNamesOf(kind);
    auto site = permissionsByOrigin_.find(origin);
    if (names.empty() || site == permissionsByOrigin_.end()) return std::nullopt;
    // Every part must be remembered; one blocked part blocks the whole request.
    bool allowed = true;
    for (const auto& name : names) {
        auto answer = site->second.find(std::string(name));
        if (answer == site->second.end()) return std::nullopt;
        allowed = allowed && answer->second;
    }
    return allowed;
}

std::map<std::string, bool> UserDecisions::permissions(PermissionKind kind) const {
    std::map<std::string, bool> answers;
    for (const auto& [origin, kinds] : permissionsByOrigin_) {
        // Asking permission() applies the same rule for combined kinds: an origin that answered
        // only one of the parts is left out.
        if (auto answer = permission(origin, kind)) answers.emplace(origin, *answer);
    }
    return answers;
}

void UserDecisions::rememberPermission(const std::string& origin, PermissionKind kind, bool allowed) {
    const std::vector<std::string_view> names = storedNamesOf(kind);
    if (names.empty()) return;
    // An answer for a combined kind overwrites the earlier answers of its parts, and a later
    // answer for one part changes the combined result too.
    for (std::string_view name : names) permissionsByOrigin_[origin][std::string(name)] = allowed;
    save();
}

void UserDecisions::forgetPermissions() {
    if (permissionsByOrigin_.empty()) return;
    permissionsByOrigin_.clear();
    save();
}

std::optional<ClientCertificateSource> UserDecisions::clientCertificate(const std::string& host) const {
    auto it = certificatesByHost_.find(host);
    if (it == certificatesByHost_.end()) return std::nullopt;
    return it->second;
}

void UserDecisions::rememberClientCertificate(const std::string& host, const ClientCertificateSource& source) {
    // Only token certificates are kept, matching the constructor, which reads back nothing but
    // pkcs11 URIs.
    if (source.kind != ClientCertificateSource::Kind::Token) return;
    // Kept again at every run's first use: the file is written only when something changed.
    if (auto known = certificatesByHost_.find(host);
        known != certificatesByHost_.end() && known->second.location == source.location &&
        known->second.keyLocation == source.keyLocation && known->second.name == source.name)
        return;
    // Built from these four fields alone, so nothing else the caller's source may carry is kept in
    // memory.
    ClientCertificateSource kept{ClientCertificateSource::Kind::Token, source.location, source.keyLocation,
                                 source.name};
    certificatesByHost_.insert_or_assign(host, std::move(kept));
    save();
}

void UserDecisions::forgetClientCertificate(const std::string& host) {
    if (certificatesByHost_.erase(host) > 0) save();
}

bool UserDecisions::allowsFolder(const std::string& origin, const std::string& folder) const {
    auto it = foldersByOrigin_.find(origin);
    if (it == foldersByOrigin_.end()) return false;
    for (const std::string& allowed : it->second) {
        if (folder == allowed) return true;
        // Inside it: the allowed folder and a separator, or a root ("/", "C:/") and anything.
        const bool endsInSeparator = !allowed.empty() && allowed.back() == '/';
        // With "/home/a" allowed, "/home/a/b" passes because the character at index 7 is '/',
        // while "/home/ab" has 'b' there and fails. The index is in range: equal paths returned
        // above, so a folder with this prefix is longer than it.
        if (folder.starts_with(allowed) && (endsInSeparator || folder[allowed.size()] == '/')) return true;
    }
    return false;
}

void UserDecisions::allowFolder(const std::string& origin, const std::string& folder) {
    if (!foldersByOrigin_[origin].insert(folder).second) return;
    save();
}

bool UserDecisions::allowsUnaskedStarts(const std::string& origin) const {
    return unaskedStartOrigins_.contains(origin);
}

void UserDecisions::allowUnaskedStarts(const std::string& origin) {
    if (unaskedStartOrigins_.insert(origin).second) save();
}

// Runs after each change, as nothing is written at destruction. Schemes and permissions are
// written even when empty, the other members only when they hold something.
void UserDecisions::save() const {
    nlohmann::json schemes = nlohmann::json::object();
    for (const auto& [origin, names] : schemesByOrigin_) schemes[origin] = names;
    nlohmann::json permissions = nlohmann::json::object();
    for (const auto& [origin, answers] : permissionsByOrigin_) permissions[origin] = answers;
    nlohmann::json stored{{kSchemes, schemes}, {kPermissions, permissions}};
    if (!zoomByOrigin_.empty()) stored[kZoom] = zoomByOrigin_;
    if (!foldersByOrigin_.empty()) stored[kWorkspaceFolders] = foldersByOrigin_;
    if (!unaskedStartOrigins_.empty()) stored[kUnaskedStarts] = unaskedStartOrigins_;
    if (!certificatesByHost_.empty()) {
        nlohmann::json certificates = nlohmann::json::object();
        for (const auto& [host, source] : certificatesByHost_) {
            certificates[host] = {{"uri", source.location}, {"keyUri", source.keyLocation}, {"name", source.name}};
        }
        stored[kClientCertificates] = certificates;
    }
    try {
        bridge::createParentFolders(path_);
        // dump() throws on text that is not valid UTF-8, so it belongs inside the try as much as
        // the file work does. After a failure the decision still holds in memory for this run, and
        // the next successful save writes it along with the rest.
        bridge::replaceFileContent(path_, stored.dump(2) + "\n");
    } catch (const std::exception& e) {
        logWarning("cannot remember the decision in " + path_ + ": " + e.what());
    }
}

}  // namespace quorvel::webview
