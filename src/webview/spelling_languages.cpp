#include "webview/spelling_languages.hpp"

#include <algorithm>

namespace quorvel::webview {

namespace {

// "de_AT.UTF-8@euro" -> "de_AT": the codeset and the modifier say nothing of the language.
std::string languageTag(const std::string& localeName) { return localeName.substr(0, localeName.find_first_of(".@")); }

std::string languageOf(const std::string& tag) { return tag.substr(0, tag.find('_')); }

}  // namespace

std::vector<std::string> spellingLanguages(const std::vector<std::string>& localeNames,
                                           const std::function<bool(const std::string&)>& hasDictionary) {
    std::vector<std::string> chosen;
    for (const std::string& name : localeNames) {
        const std::string tag = languageTag(name);
        if (tag.empty() || tag == "C" || tag == "POSIX") continue;
        if (std::find(chosen.begin(), chosen.end(), tag) != chosen.end()) continue;
        const bool languageOnly = tag.find('_') == std::string::npos;
        if (languageOnly && std::any_of(chosen.begin(), chosen.end(),
                                        [&tag](const std::string& taken) { return languageOf(taken) == tag; })) {
            continue;
        }
        if (hasDictionary(tag)) chosen.push_back(tag);
    }
    return chosen;
}

}  // namespace quorvel::webview
