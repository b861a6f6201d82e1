/*
 * Checks, through tables, which origin an address has, which schemes the engine shows itself and
 * where a new window opens. The origin matters to the last of these: a clicked link to another one
 * leaves the app for the browser.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "webview/webview_navigation_policy.hpp"

namespace quorvel::testing {
namespace {

// Scheme and host are lower-cased, and path, user name and a default port fall away, so :443
// disappears from https while :8443 stays.
TEST(WebOrigin, Cases) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"http://127.0.0.1:3000/login", "http://127.0.0.1:3000"},
        {"HTTPS://App.Example.COM:443/x?y#z", "https://app.example.com"},
        {"http://example.com:80/", "http://example.com"},
        {"https://example.com:8443", "https://example.com:8443"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"http://user:pw@host/", "http://host"},
        {"file:///home/u/index.html", "file://"},
        {"about:blank", std::nullopt},
        {"data:text/html,hi", std::nullopt},
        {"no scheme", std::nullopt},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(webview::webOriginOf(url), origin) << url;
}

TEST(NavigationPolicy, SchemesTheEngineShowsAndWhereNewWindowsOpen) {
    for (const char* scheme : {"http", "HTTPS", "file", "data", "blob", "about"}) {
        EXPECT_TRUE(webview::engineShowsScheme(scheme)) << scheme;
    }
    for (const char* scheme : {"mailto", "tel", "slack", "ftp", "", "httpx"}) {
        EXPECT_FALSE(webview::engineShowsScheme(scheme)) << scheme;
    }

    using P = webview::NewWindowPlace;
    // Compared as an origin, not as a machine, so localhost on the same port is foreign.
    const std::optional<std::string> app = "http://127.0.0.1:8765";
    struct Case {
        const char* target;
        bool clicked;
        P place;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8765/report", true, P::Popup},  // the app's own page, clicked
        {"http://127.0.0.1:8765/signin", false, P::Popup},
        {"https://accounts.example/oauth", false, P::Popup},  // a sign-in popup the script opens
        {"https://example.org/news", true, P::Browser},       // a link to the wider web
        {"http://localhost:8765/", true, P::Browser},         // another origin, same machine
        {"", false, P::Popup},
        {"about:blank", true, P::Popup},
        {"mailto:a@example.org", true, P::Outside},
        {"tel:+100", false, P::Outside},
    };
    // The click matters for foreign web pages: opened by script they become popups, clicked they
    // go to the browser.
    for (const auto& c : cases) EXPECT_EQ(webview::newWindowPlace(app, c.target, c.clicked), c.place) << c.target;
}

}  // namespace
}  // namespace quorvel::testing
