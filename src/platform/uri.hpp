// Addresses read into their parts, in each platform's own form: GLib's parser on Linux
// (glib_uri.cpp) and a parser of our own on Windows (win32/win32_uri.cpp), written to read
// every address the way GLib does, so that the policies built on the parts decide alike on
// both. The shared unit test (tests/unit/uri_parts_test.cpp) holds the two to one table.
#pragma once

#include <optional>
#include <string>

namespace quorvel {

// How forgiving the reading is. Lenient drops blanks at the ends, writes a space as %20,
// drops other white space inside, lets a broken escape through as written, takes the last
// '@' of the authority as the end of the user part and ends the host at a ';'. Strict
// refuses a broken escape and takes the first '@'.
enum class UriReading { Strict, Lenient };

// What happens to the escapes. Kept: a part keeps its escapes, except that escaped letters,
// digits and "-._~" are decoded, the others written in upper case, and any byte that is no
// printable ASCII is escaped. Decoded: every escape is decoded, and the parts must then be
// UTF-8 without a NUL.
enum class UriEscapes { Kept, Decoded };

struct UriParts {
    std::string scheme;  // in lower case
    std::optional<std::string> userinfo;
    // Nothing without an authority ("mailto:x"), empty for "file:///x". An IPv6 address comes
    // without its brackets, a name outside ASCII in its ASCII form ("xn--..."); otherwise
    // the case is as written.
    std::optional<std::string> host;
    int port = -1;     // -1 when none is written
    std::string path;  // with its "." and ".." segments resolved
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// `text` read as an absolute address; nothing when it does not read as one (no scheme, a
// port that is no number up to 65535, a broken IPv6 address, a name that has no ASCII form,
// an escaped IP address; and the failures its reading and escapes add).
std::optional<UriParts> parseUri(const std::string& text, UriReading reading, UriEscapes escapes);

// The address the parts make, with their escapes as they are: for parts read with
// UriEscapes::Kept, the address as the parser writes it out again.
inline std::string uriText(const UriParts& parts) {
    std::string text = parts.scheme + ":";
    if (parts.host) {
        text += "//";
        if (parts.userinfo) text += *parts.userinfo + "@";
        // Only an IPv6 address can hold a colon: the first one would have ended a name.
        text += parts.host->find(':') == std::string::npos ? *parts.host : "[" + *parts.host + "]";
        if (parts.port != -1) text += ":" + std::to_string(parts.port);
    }
    text += parts.path;
    if (parts.query) text += "?" + *parts.query;
    if (parts.fragment) text += "#" + *parts.fragment;
    return text;
}

// A host name in the form DNS looks it up with: in lower case, the labels outside ASCII
// in their "xn--" form. Nothing when the name has no such form.
std::optional<std::string> asciiHostName(const std::string& host);

// Whether `host` is an IPv4 or IPv6 address of this machine's loopback (127.0.0.0/8, ::1),
// written as the system writes addresses; a name such as "localhost" is not an address.
bool isLoopbackIpAddress(const std::string& host);

}  // namespace quorvel
