#include "platform/user_languages.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Names = std::vector<std::string>;

// GLib's list for a setting, as g_get_language_names() gives it, and the tags that go to
// pages: order kept, each language once, locales that name no language left out.
TEST(UserLanguages, LocaleNamesBecomeTagsInTheUsersOrder) {
    struct Case {
        const char* what;
        Names names;
        Names tags;
    } cases[] = {
        {"LANGUAGE=de with the C locale", {"de", "C"}, {"de"}},
        {"a region, codeset and modifier",
         {"de_AT.UTF-8@euro", "de_AT@euro", "de_AT.UTF-8", "de_AT", "de.UTF-8@euro", "de@euro", "de.UTF-8", "de", "C"},
         {"de-AT", "de"}},
        {"several languages", {"pt_BR", "pt", "fr", "en_GB", "en", "C"}, {"pt-BR", "pt", "fr", "en-GB", "en"}},
        {"three-letter language", {"ast_ES.UTF-8", "ast_ES", "ast", "C"}, {"ast-ES", "ast"}},
        {"no language at all", {"C.UTF-8", "C", "POSIX"}, {}},
        {"names that are no language", {"", "x", "de_", "de_AT_x", "../de", "de AT", "toolong_XX"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(languageTagsOf(c.names), c.tags) << c.what;
    }
}

}  // namespace
}  // namespace quorvel
