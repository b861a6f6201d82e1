// How addresses are read into their parts, on Linux and under Wine alike: the web view's
// policies (app links, origins, failure hosts) decide by these parts, so the two platforms'
// parsers must read every one of these the same way.
#include <gtest/gtest.h>

#include <string>

#include "platform/uri.hpp"

namespace quorvel::testing {
namespace {

constexpr UriReading S = UriReading::Strict;
constexpr UriReading L = UriReading::Lenient;
constexpr UriEscapes K = UriEscapes::Kept;
constexpr UriEscapes D = UriEscapes::Decoded;

std::string described(const std::optional<UriParts>& parts) {
    if (!parts) return "refused";
    auto part = [](const std::optional<std::string>& p) { return p ? "[" + *p + "]" : std::string("-"); };
    return parts->scheme + " user" + part(parts->userinfo) + " host" + part(parts->host) + " port" +
           std::to_string(parts->port) + " path[" + parts->path + "] query" + part(parts->query) + " fragment" +
           part(parts->fragment);
}

TEST(UriParts, EachRuleOfTheReading) {
    struct Case {
        std::string text;
        UriReading reading;
        UriEscapes escapes;
        std::string parts;
    };
    const Case cases[] = {
        // Dot segments go, in every reading.
        {"https://a.example/x/../y/./z", L, D, "https user- host[a.example] port-1 path[/y/z] query- fragment-"},
        {"http:a/../b", S, K, "http user- host- port-1 path[/b] query- fragment-"},
        // Kept escapes: unreserved ones decoded, the others in upper case; a broken one is
        // refused strictly and let through leniently. The scheme is lower case, the host as written.
        {"HTTPS://A.Example:0443/%7e%41%2f%2F%zz?q=%7e#f%7E", S, K, "refused"},
        {"HTTPS://A.Example:0443/%7e%41%2f%2F%zz?q=%7e#f%7E", L, K,
         "https user- host[A.Example] port443 path[/~A%2F%2F%zz] query[q=~] fragment[f~]"},
        {"HTTPS://A.Example:0443/%7e%41%2f%2F%zz?q=%7e#f%7E", L, D,
         "https user- host[A.Example] port443 path[/~A//%zz] query[q=~] fragment[f~]"},
        {"http://h/a%2F..%2Fb", L, K, "http user- host[h] port-1 path[/a%2F..%2Fb] query- fragment-"},
        {"http://h/a%2F..%2Fb", L, D, "http user- host[h] port-1 path[/b] query- fragment-"},
        {"http://u%41%2f@h/", S, K, "http user[uA%2F] host[h] port-1 path[/] query- fragment-"},
        {"http://u%41%2f@h/", S, D, "http user[uA/] host[h] port-1 path[/] query- fragment-"},
        // Bytes that are no printable ASCII are escaped when escapes are kept, left when decoded;
        // decoded parts must be UTF-8 without a NUL.
        {"http://h/\xC3\xA9", S, K, "http user- host[h] port-1 path[/%C3%A9] query- fragment-"},
        {"http://h/\xC3\xA9", L, D, "http user- host[h] port-1 path[/\xC3\xA9] query- fragment-"},
        {"http://h/a\rb\nc\fd\ve", S, K, "http user- host[h] port-1 path[/a%0Db%0Ac%0Cd%0Be] query- fragment-"},
        {"http://h/%00x", S, K, "http user- host[h] port-1 path[/%00x] query- fragment-"},
        {"http://h/%00x", L, D, "refused"},
        {"http://h/%ff", L, D, "refused"},
        // Lenient: blanks at the ends go, a space is %20, other white space (not \v) goes.
        {" http://h/a b\tc ", L, K, "http user- host[h] port-1 path[/a%20bc] query- fragment-"},
        {" http://h/a b\tc ", S, K, "refused"},
        // The user part ends at the first '@' strictly, at the last leniently, which also ends
        // the host at a ';'.
        {"http://user@a@b/", S, K, "http user[user] host[a@b] port-1 path[/] query- fragment-"},
        {"http://user@a@b/", L, K, "http user[user@a] host[b] port-1 path[/] query- fragment-"},
        {"http://a;b/c", S, K, "http user- host[a;b] port-1 path[/c] query- fragment-"},
        {"http://a;b/c", L, D, "http user- host[a] port-1 path[;b/c] query- fragment-"},
        // Hosts: decoded, outside ASCII in the ASCII form, an IP address never escaped.
        {"http://r\xC3\xA9sum\xC3\xA9.example/", S, K,
         "http user- host[xn--rsum-bpad.example] port-1 path[/] query- fragment-"},
        {"http://h%C3%A9.example/", S, K, "http user- host[xn--h-bga.example] port-1 path[/] query- fragment-"},
        {"http://h%41st/", S, K, "http user- host[hAst] port-1 path[/] query- fragment-"},
        {"http://%31%32%37.0.0.1/", L, D, "refused"},
        {"http://h%zz/", S, K, "refused"},
        {"http://h%zz/", L, K, "http user- host[h%zz] port-1 path[/] query- fragment-"},
        {"file:///etc/passwd", S, K, "file user- host[] port-1 path[/etc/passwd] query- fragment-"},
        {"mailto:a@b", L, D, "mailto user- host- port-1 path[a@b] query- fragment-"},
        // IPv6 addresses between brackets, with an escaped zone.
        {"http://[::1]:8080/", L, D, "http user- host[::1] port8080 path[/] query- fragment-"},
        {"http://[fe80::1%25eth0]/", S, K, "http user- host[fe80::1%eth0] port-1 path[/] query- fragment-"},
        {"http://[::1]x/", L, D, "refused"},
        {"http://[::1/", L, D, "refused"},
        {"http://[1.2.3.4]/", L, D, "refused"},
        // Ports: digits up to 65535; an empty one is none.
        {"http://h:/p", S, K, "http user- host[h] port-1 path[/p] query- fragment-"},
        {"http://h:99999/", L, D, "refused"},
        {"http://h:12a/", L, D, "refused"},
        {"http://h:+1/", L, D, "refused"},
        // The fragment starts at the first '#', the query at the first '?' before it.
        {"http://h/?a#b#c", S, K, "http user- host[h] port-1 path[/] query[a] fragment[b#c]"},
        {"http://h#x?y", S, K, "http user- host[h] port-1 path[] query- fragment[x?y]"},
        // No scheme, no address.
        {"notes.txt", L, D, "refused"},
        {"1http://h/", L, D, "refused"},
        {"", L, D, "refused"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(described(parseUri(c.text, c.reading, c.escapes)), c.parts)
            << c.text << (c.reading == S ? " strict" : " lenient") << (c.escapes == K ? " kept" : " decoded");
    }
}

TEST(UriParts, WrittenOutAgainAsTheyWereRead) {
    const std::pair<std::string, std::string> cases[] = {
        {"HTTPS://A.Example:0443/%7e%41?q=%7e#f", "https://A.Example:443/~A?q=~#f"},
        {"http://user@a@b/", "http://user@a@b/"},
        {"http://[::1]:8080/x", "http://[::1]:8080/x"},
        {"http://h:/p/../q", "http://h/q"},
        {"mailto:a@b", "mailto:a@b"},
    };
    for (const auto& [text, written] : cases) {
        const std::optional<UriParts> parts = parseUri(text, S, K);
        ASSERT_TRUE(parts) << text;
        EXPECT_EQ(uriText(*parts), written);
    }
}

TEST(UriParts, HostNamesAndLoopbackAddresses) {
    EXPECT_EQ(asciiHostName("r\xC3\xA9sum\xC3\xA9.example"), "xn--rsum-bpad.example");
    EXPECT_EQ(asciiHostName("EXAMPLE.com"), "example.com");
    EXPECT_EQ(asciiHostName("::1"), "::1");
    for (const char* address : {"127.0.0.1", "127.255.255.254", "::1", "0:0::1"}) {
        EXPECT_TRUE(isLoopbackIpAddress(address)) << address;
    }
    for (const char* address : {"::ffff:127.0.0.1", "128.0.0.1", "1.2.3.4", "127.1", "localhost", ""}) {
        EXPECT_FALSE(isLoopbackIpAddress(address)) << address;
    }
}

}  // namespace
}  // namespace quorvel::testing
