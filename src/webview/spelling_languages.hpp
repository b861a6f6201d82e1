// Which languages the page's editable fields are spell-checked in.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorvel::webview {

// The dictionaries to check spelling with, in the user's order of preference: the user's
// language tags (platform/user_languages.hpp: "de-AT", "de") as dictionary names ("de_AT",
// "de"), each kept only when `hasDictionary` says the machine has one for it. A language-only
// name is left out once a name of the same language was taken: a checker that finds "de_AT"
// by falling back to "de" would otherwise load that dictionary twice.
std::vector<std::string> spellingLanguages(const std::vector<std::string>& languageTags,
                                           const std::function<bool(const std::string&)>& hasDictionary);

}  // namespace quorvel::webview
