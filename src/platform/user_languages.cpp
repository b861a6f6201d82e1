#include "platform/user_languages.hpp"

#include <algorithm>

#include "platform/facilities.hpp"

namespace quorvel {

namespace {

bool isTagCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "ll_CC.codeset@modifier" without its codeset and modifier, with a hyphen before the region;
// empty for anything that is not letters and digits in one or two parts.
std::string tagOf(const std::string& name) {
    std::string tag = name.substr(0, name.find_first_of(".@"));
    std::replace(tag.begin(), tag.end(), '_', '-');
    const auto hyphen = tag.find('-');
    // Without a hyphen the position is npos, and substr then takes the whole tag.
    const std::string language = tag.substr(0, hyphen);
    if (language.size() < 2 || language.size() > 3) return {};
    for (const char c : tag) {
        if (c != '-' && !isTagCharacter(c)) return {};
    }
    // An empty region ("de_") or a third part ("zh_Hant_TW") is refused.
    if (hyphen != std::string::npos && (hyphen + 1 == tag.size() || tag.find('-', hyphen + 1) != std::string::npos)) {
        return {};
    }
    return tag;
}

}  // namespace

std::vector<std::string> languageTagsOf(const std::vector<std::string>& localeNames) {
    std::vector<std::string> tags;
    for (const std::string& name : localeNames) {
        if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) continue;
        std::string tag = tagOf(name);
        // "de_AT.UTF-8" and "de_AT" both become "de-AT"; the first keeps its place.
        if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    }
    return tags;
}

std::vector<std::string> userLanguageTags() {
    std::vector<std::string> tags = languageTagsOf(userLocaleNames());
    if (tags.empty()) tags.emplace_back("en");
    return tags;
}

}  // namespace quorvel
