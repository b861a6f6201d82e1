// Which languages the page's editable fields are spell-checked in.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorvel::webview {

// The dictionaries to check spelling with, in the user's order of preference: the user's
// locale names (as the C library lists them, most specific first: "de_AT.UTF-8", "de_AT",
// "de.UTF-8", "de", "C") reduced to language tags ("de_AT", "de"), each kept only when
// `hasDictionary` says the machine has one for it. A language-only tag is left out once a
// tag of the same language was taken: a checker that finds "de_AT" by falling back to "de"
// would otherwise load that dictionary twice. "C" and "POSIX" name no language.
std::vector<std::string> spellingLanguages(const std::vector<std::string>& localeNames,
                                           const std::function<bool(const std::string&)>& hasDictionary);

}  // namespace quorvel::webview
