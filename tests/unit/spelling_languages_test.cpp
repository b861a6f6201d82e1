#include "webview/spelling_languages.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/user_languages.hpp"

namespace quorvel::testing {
namespace {

TEST(SpellingLanguages, LocaleNamesBecomeTheTagsThatHaveADictionary) {
    using List = std::vector<std::string>;
    struct Case {
        List localeNames;
        std::set<std::string> dictionaries;
        List languages;
    };
    const Case cases[] = {
        // A plain English desktop with the American dictionary.
        {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US"}, {"en_US"}},
        // A checker that also answers for "en" (falling back from it) loads en_US once.
        {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US", "en"}, {"en_US"}},
        // Only the language's own dictionary: that one.
        {{"de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C"}, {"de"}, {"de"}},
        // LANGUAGE with two languages, the second without a dictionary: left out.
        {{"fr_CA", "fr", "pt_BR", "pt", "C"}, {"fr_CA", "en_US"}, {"fr_CA"}},
        // The order of preference stays.
        {{"nl_BE", "nl", "en_GB", "en", "C"}, {"en_GB", "nl"}, {"nl", "en_GB"}},
        // A modifier and a codeset name no other language.
        {{"sr_RS.UTF-8@latin", "sr_RS@latin", "sr_RS", "sr", "C"}, {"sr_RS"}, {"sr_RS"}},
        // No language at all, or no dictionary for any: nothing to check with.
        {{"C", "POSIX", ""}, {"en_US"}, {}},
        {{"ja_JP.UTF-8", "ja_JP", "ja", "C"}, {"en_US"}, {}},
    };
    for (const auto& c : cases) {
        const auto has = [&c](const std::string& tag) { return c.dictionaries.count(tag) > 0; };
        EXPECT_EQ(webview::spellingLanguages(languageTagsOf(c.localeNames), has), c.languages) << c.localeNames.front();
    }
}

}  // namespace
}  // namespace quorvel::testing
