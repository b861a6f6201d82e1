/*
 * Turns the user's language tags into dictionary names in a single pass, keeping their order and
 * asking `hasDictionary` only about names that are neither repeated nor covered by an earlier one.
 */
#include "webview/spelling_languages.hpp"

#include <algorithm>

namespace quorvel::webview {

namespace {

// "de-AT" -> "de_AT", as Enchant names its dictionaries.
std::string dictionaryName(std::string tag) {
    std::replace(tag.begin(), tag.end(), '-', '_');
    return tag;
}

std::string languageOf(const std::string& tag) { return tag.substr(0, tag.find('_')); }

}  // namespace

std::vector<std::string> spellingLanguages(const std::vector<std::string>& languageTags,
                                           const std::function<bool(const std::string&)>& hasDictionary) {
    std::vector<std::string> chosen;
    for (const std::string& languageTag : languageTags) {
        const std::string tag = dictionaryName(languageTag);
        if (std::find(chosen.begin(), chosen.end(), tag) != chosen.end()) continue;
        const bool languageOnly = tag.find('_') == std::string::npos;
        // Only names already taken count: "de_AT" then "de" gives "de_AT" alone, "de" then "de_AT"
        // keeps both, and "de" is still tried when "de_AT" had no dictionary.
        if (languageOnly && std::any_of(chosen.begin(), chosen.end(),
                                        [&tag](const std::string& taken) { return languageOf(taken) == tag; })) {
            continue;
        }
        if (hasDictionary(tag)) chosen.push_back(tag);
    }
    return chosen;
}

}  // namespace quorvel::webview
