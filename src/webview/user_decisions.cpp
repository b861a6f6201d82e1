#include "webview/user_decisions.hpp"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>

#include "bridge/file_replace.hpp"

namespace quorvel::webview {

namespace {
constexpr const char* kSchemes = "externalSchemes";
}

UserDecisions::UserDecisions(std::string path) : path_(std::move(path)) {
    g_autofree gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path_.c_str(), &text, &length, nullptr)) return;
    const nlohmann::json stored = nlohmann::json::parse(text, text + length, nullptr, false);
    if (!stored.is_object() || !stored.contains(kSchemes) || !stored[kSchemes].is_object()) return;
    for (const auto& [origin, schemes] : stored[kSchemes].items()) {
        if (!schemes.is_array()) continue;
        for (const auto& scheme : schemes) {
            if (scheme.is_string()) schemesByOrigin_[origin].insert(scheme.get<std::string>());
        }
    }
}

std::string UserDecisions::defaultPath() {
    g_autofree gchar* path = g_build_filename(g_get_user_data_dir(), "quorvel", "decisions.json", nullptr);
    return path;
}

bool UserDecisions::allowsScheme(const std::string& origin, const std::string& scheme) const {
    auto it = schemesByOrigin_.find(origin);
    return it != schemesByOrigin_.end() && it->second.contains(scheme);
}

void UserDecisions::allowScheme(const std::string& origin, const std::string& scheme) {
    if (!schemesByOrigin_[origin].insert(scheme).second) return;
    save();
}

void UserDecisions::save() const {
    nlohmann::json schemes = nlohmann::json::object();
    for (const auto& [origin, names] : schemesByOrigin_) schemes[origin] = names;
    try {
        bridge::createParentFolders(path_);
        bridge::replaceFileContent(path_, nlohmann::json{{kSchemes, schemes}}.dump(2) + "\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel: cannot remember the decision in %s: %s\n", path_.c_str(), e.what());
    }
}

}  // namespace quorvel::webview
