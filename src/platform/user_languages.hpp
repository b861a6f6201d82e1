#pragma once
// The languages the user reads, from the locale settings, as the language tags the web speaks.

#include <string>
#include <vector>

namespace quorvel {

// The locale names in the user's order of preference (userLocaleNames() in
// platform/facilities.hpp) as language tags,
// most wanted first and each once: "de_AT.UTF-8@euro" gives "de-AT", "pt_BR" "pt-BR". The
// C and POSIX locales name no language and are left out.
std::vector<std::string> languageTagsOf(const std::vector<std::string>& localeNames);

// The user's languages as language tags; English where the settings name none, the language
// the program's own words are written in.
std::vector<std::string> userLanguageTags();

}  // namespace quorvel
