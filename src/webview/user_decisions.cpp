#include "webview/user_decisions.hpp"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>

#include "bridge/file_replace.hpp"

namespace quorvel::webview {

namespace {
constexpr const char* kSchemes = "externalSchemes";
constexpr const char* kZoom = "zoom";

// The zoom section: origin to level, levels that are positive numbers only.
std::map<std::string, double> zoomLevelsIn(const nlohmann::json& stored) {
    std::map<std::string, double> levels;
    if (!stored.contains(kZoom) || !stored[kZoom].is_object()) return levels;
    for (const auto& [origin, level] : stored[kZoom].items()) {
        if (level.is_number() && level.get<double>() > 0) levels[origin] = level.get<double>();
    }
    return levels;
}
}  // namespace

UserDecisions::UserDecisions(std::string path) : path_(std::move(path)) {
    g_autofree gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path_.c_str(), &text, &length, nullptr)) return;
    const nlohmann::json stored = nlohmann::json::parse(text, text + length, nullptr, false);
    if (!stored.is_object()) return;
    zoomByOrigin_ = zoomLevelsIn(stored);
    if (!stored.contains(kSchemes) || !stored[kSchemes].is_object()) return;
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

std::optional<double> UserDecisions::zoomLevel(const std::string& origin) const {
    auto it = zoomByOrigin_.find(origin);
    if (it == zoomByOrigin_.end()) return std::nullopt;
    return it->second;
}

void UserDecisions::setZoomLevel(const std::string& origin, double level) {
    if (level == 1.0) {
        if (zoomByOrigin_.erase(origin) == 0) return;
    } else {
        auto [it, added] = zoomByOrigin_.try_emplace(origin, level);
        if (!added && it->second == level) return;
        it->second = level;
    }
    save();
}

void UserDecisions::save() const {
    nlohmann::json schemes = nlohmann::json::object();
    for (const auto& [origin, names] : schemesByOrigin_) schemes[origin] = names;
    nlohmann::json stored{{kSchemes, schemes}};
    if (!zoomByOrigin_.empty()) stored[kZoom] = zoomByOrigin_;
    try {
        bridge::createParentFolders(path_);
        bridge::replaceFileContent(path_, stored.dump(2) + "\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel: cannot remember the decision in %s: %s\n", path_.c_str(), e.what());
    }
}

}  // namespace quorvel::webview
