/*
 * Chooses the spell checking languages of a web context by matching the user's locale names
 * against the installed Enchant dictionaries, and turns checking off when none fits.
 */
#include "webview/webkit/webkit_spelling.hpp"

#include <enchant.h>

#include <string>
#include <vector>

#include "platform/user_languages.hpp"
#include "webview/spelling_languages.hpp"

namespace quorvel::webview {

void enableSpellChecking(WebKitWebContext* context) {
    std::vector<std::string> localeNames;
    for (const char* const* name = g_get_language_names(); *name; ++name) localeNames.emplace_back(*name);
    // The broker only serves the lookup below and is freed right after it. Should it be null, no
    // dictionary counts as present.
    EnchantBroker* broker = enchant_broker_init();
    // The languages the settings name, without the program's English fallback: a user who
    // named none gets no red lines in a language they may not write.
    const std::vector<std::string> languages = spellingLanguages(
        languageTagsOf(localeNames),
        [broker](const std::string& tag) { return broker && enchant_broker_dict_exists(broker, tag.c_str()) != 0; });
    if (broker) enchant_broker_free(broker);
    if (languages.empty()) {
        g_debug("spelling: no dictionary for the user's languages; spell checking stays off");
        webkit_web_context_set_spell_checking_enabled(context, FALSE);
        return;
    }
    // These pointers borrow from `languages`, which must stay unchanged until WebKit has been
    // called. The list ends with a null, so two languages make three entries.
    std::vector<const char*> codes;
    codes.reserve(languages.size() + 1);
    for (const std::string& language : languages) codes.push_back(language.c_str());
    codes.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, codes.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    g_debug("spelling: checking in %s%s", languages.front().c_str(), languages.size() > 1 ? " and more" : "");
}

}  // namespace quorvel::webview
