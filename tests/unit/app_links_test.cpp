/*
 * Exercises webview::openedAddress, which sorts an address given to the program into App, Browser
 * or Refused and says which URL opens. Each test lists addresses with the expected outcome and
 * hands them to check, which makes the call and compares all the parts of the result. The tests
 * share no state, only the default entry address, whose origin decides what counts as the app's
 * own.
 */
#include "webview/app_links.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::testing {
namespace {

using webview::OpenedAddressPlace;
// Just the origin of this address matters in the cases: its path, /login, appears in no expected
// URL, since links resolve from the root.
constexpr const char* kEntry = "https://app.example.com/login";

// For a Refused case url is the empty string, as check compares it whatever the place.
struct Case {
    std::string address;
    OpenedAddressPlace place;
    std::string url;  // App and Browser: what opens
};

// The last comparison ties the refusal text to the place: a refusal without a reason fails, and so
// does a reason given beside an address that opens. These are EXPECTs, so one bad case does not
// hide the ones after it.
void check(const Case& c, const char* entry = kEntry) {
    const webview::OpenedAddress got = webview::openedAddress(c.address, "quorvel", entry);
    EXPECT_EQ(got.place, c.place) << c.address << " (" << got.refusal << ")";
    EXPECT_EQ(got.url, c.url) << c.address;
    EXPECT_EQ(got.refusal.empty(), c.place != OpenedAddressPlace::Refused) << c.address;
}

TEST(AppLinks, SchemeLinksNamePagesOfTheOrigin) {
    const Case cases[] = {
        {"quorvel://auth/callback?code=1", OpenedAddressPlace::App, "https://app.example.com/auth/callback?code=1"},
        {"quorvel://docs/42?view=full#para-3", OpenedAddressPlace::App,
         "https://app.example.com/docs/42?view=full#para-3"},
        {"quorvel:docs/42#x", OpenedAddressPlace::App, "https://app.example.com/docs/42#x"},
        // A scheme is the same in any case.
        {"QuorVel://auth/callback", OpenedAddressPlace::App, "https://app.example.com/auth/callback"},
        // What looks like a host is the path's first step.
        {"quorvel://evil.com/x", OpenedAddressPlace::App, "https://app.example.com/evil.com/x"},
        // The query may name anything: it is the page's to read.
        {"quorvel://auth?next=https://evil.com/%2F%2F", OpenedAddressPlace::App,
         "https://app.example.com/auth?next=https://evil.com/%2F%2F"},
        // Nothing after the scheme: the origin's root.
        {"quorvel:", OpenedAddressPlace::App, "https://app.example.com/"},
        {"quorvel://", OpenedAddressPlace::App, "https://app.example.com/"},
        {"quorvel://?code=7", OpenedAddressPlace::App, "https://app.example.com/?code=7"},
        // Text outside ASCII is sent percent-encoded, as a browser does; encodings stay as given.
        {"quorvel://docs/r\xC3\xA9sum\xC3\xA9?q=a%20b", OpenedAddressPlace::App,
         "https://app.example.com/docs/r%C3%A9sum%C3%A9?q=a%20b"},
    };
    for (const Case& c : cases) check(c);
}

TEST(AppLinks, LinksThatCouldLeaveTheOriginAreRefused) {
    const std::string nul("quorvel://a\0@evil.com/", 21);
    // The prefix adds 15 characters to the maximum, so only the length can get this link refused.
    const std::string longLink = "quorvel://docs/" + std::string(webview::kMaxOpenedAddressLength, 'a');
    // The groups are credentials, encoded or plain extra slashes and backslashes, a port, dot
    // segments in plain and encoded spelling, blanks, a broken percent escape, a NUL and excess
    // length.
    for (const std::string& link : {
             std::string("quorvel://evil.com@x"),
             std::string("quorvel://user:pw@auth/x"),
             std::string("quorvel:%2F%2Fevil.com"),
             std::string("quorvel://docs%2f..%2f..%2fevil"),
             std::string("quorvel:%5C%5Cevil.com"),
             std::string("quorvel:\\\\evil.com"),
             std::string("quorvel:/\\evil.com"),
             std::string("quorvel:////evil.com"),
             std::string("quorvel:///evil.com"),
             std::string("quorvel:/evil.com"),
             std::string("quorvel://auth:8443/x"),
             std::string("quorvel://docs/../../x"),
             std::string("quorvel://docs/%2e%2E/x"),
             std::string("quorvel://docs/.%2e"),
             std::string("quorvel://%2e%2e/x"),
             std::string("quorvel://docs/./x"),
             std::string("quorvel://docs/a b"),
             std::string("quorvel://docs/a\tb"),
             std::string("quorvel://docs/%zz"),
             nul,
             longLink,
         }) {
        check({link, OpenedAddressPlace::Refused, ""});
    }
}

// Scheme, host and port must all match for App, with the host in any case and 443 equal to no port
// for https. A Browser address comes back as it was given, credentials included; schemes other
// than http and https are refused.
TEST(AppLinks, WebAddressesOpenInTheAppOnlyOnItsOrigin) {
    const Case cases[] = {
        {"https://app.example.com/docs/42?a=1#b", OpenedAddressPlace::App, "https://app.example.com/docs/42?a=1#b"},
        {"HTTPS://APP.example.com:443/docs", OpenedAddressPlace::App, "https://app.example.com/docs"},
        // Credentials are not carried into the window.
        {"https://evil.com@app.example.com/x", OpenedAddressPlace::App, "https://app.example.com/x"},
        {"https://app.example.com.evil.com/", OpenedAddressPlace::Browser, "https://app.example.com.evil.com/"},
        {"https://app.example.com@evil.com/", OpenedAddressPlace::Browser, "https://app.example.com@evil.com/"},
        {"https://app.example.com:8443/", OpenedAddressPlace::Browser, "https://app.example.com:8443/"},
        {"http://app.example.com/", OpenedAddressPlace::Browser, "http://app.example.com/"},
        {"https://example.org/page", OpenedAddressPlace::Browser, "https://example.org/page"},
        {"mailto:someone@example.com", OpenedAddressPlace::Refused, ""},
        {"file:///etc/passwd", OpenedAddressPlace::Refused, ""},
        {"javascript:alert(1)", OpenedAddressPlace::Refused, ""},
        {"notes.txt", OpenedAddressPlace::Refused, ""},
        {"quorvell://auth", OpenedAddressPlace::Refused, ""},
        {"", OpenedAddressPlace::Refused, ""},
    };
    for (const Case& c : cases) check(c);
}

TEST(AppLinks, AnEntryAddressOnAPortKeepsItsPort) {
    check({"quorvel://auth/callback?code=1", OpenedAddressPlace::App, "http://127.0.0.1:8765/auth/callback?code=1"},
          "http://127.0.0.1:8765/start.html");
    check({"http://127.0.0.1:8765/x", OpenedAddressPlace::App, "http://127.0.0.1:8765/x"}, "http://127.0.0.1:8765/");
    // One port off is another origin, though the host is the same.
    check({"http://127.0.0.1:8766/x", OpenedAddressPlace::Browser, "http://127.0.0.1:8766/x"},
          "http://127.0.0.1:8765/");
    // An entry that is no address has no origin to resolve against, so even a well-formed link is
    // refused.
    check({"quorvel://auth", OpenedAddressPlace::Refused, ""}, "not an address");
}

}  // namespace
}  // namespace quorvel::testing
