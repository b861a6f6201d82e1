/*
 * Checks the script that sets the client_surface cookie: its exact text, and that Secure is added
 * for https alone. The addresses go through the program's own URI parser first, so the scheme is
 * tested in the form that parser gives it.
 */
#include "webview/client_surface_cookie.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/uri.hpp"

using quorvel::webview::clientSurfaceCookieInjectionJs;

namespace {

// After a failed parse the empty result matches no expected script, so the comparison fails as
// well.
std::string cookieScriptFor(const char* address) {
    const auto uri = quorvel::parseUri(address, quorvel::UriReading::Lenient, quorvel::UriEscapes::Decoded);
    if (!uri) {
        ADD_FAILURE() << address << " does not parse";
        return {};
    }
    return clientSurfaceCookieInjectionJs(uri->scheme);
}

// Ends before the closing quote, so that a test can add either "'" or "; Secure'".
constexpr const char* kBase = "document.cookie = 'client_surface=desktop_shell; Path=/; Max-Age=31536000; SameSite=Lax";

}  // namespace

TEST(ClientSurfaceCookie, SecureExactlyForHttps) {
    struct Case {
        const char* address;
        bool secure;
    };
    // The httpss row shows that the scheme must match as a whole, not just begin with https.
    const Case cases[] = {
        {"https://app.quorvel.example/login", true},
        {"HTTPS://App.Quorvel.Example/", true},  // the parser lower-cases the scheme
        {"http://127.0.0.1:8765/", false},
        {"httpss://example.com/", false},
        {"file:///srv/app/index.html", false},
    };
    for (const Case& c : cases) {
        std::string expected = std::string(kBase) + (c.secure ? "; Secure'" : "'");
        EXPECT_EQ(cookieScriptFor(c.address), expected) << c.address;
    }
}

TEST(ClientSurfaceCookie, SetsNoDomainSoTheCurrentDocumentsHostGetsIt) {
    std::string script = cookieScriptFor("https://app.quorvel.example/login");
    EXPECT_EQ(script.find("Domain"), std::string::npos);
    EXPECT_EQ(script.find("quorvel.example"), std::string::npos);
}

TEST(ClientSurfaceCookie, AnAddressThatDidNotParseIsNotSecure) {
    EXPECT_EQ(clientSurfaceCookieInjectionJs(""), std::string(kBase) + "'");
}
