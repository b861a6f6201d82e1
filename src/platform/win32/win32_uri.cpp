// Addresses read into their parts on Windows, by a parser of our own written to read them the
// way the Linux build's parser (GLib's) does: the same splitting at "//", '@', ':', '?' and
// '#', the same forgiving fixes, escapes and dot segments, and names outside ASCII in their
// ASCII form.

// windows.h first: the other Win32 headers build on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/ascii_text.hpp"
#include "platform/uri.hpp"
#include "platform/utf8.hpp"
#include "platform/win32/wide_text.hpp"

namespace quorvel {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character isHexDigit has accepted; anything else gives a meaningless number. 'F' is
// lowered first, so it becomes 'f' - 'a' + 10 = 15.
int hexValue(char c) { return isDigit(c) ? c - '0' : (asciiLower(c) - 'a' + 10); }
// These characters mean the same escaped or plain, so partOf can decode their escapes even when it
// keeps the others.
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
// White space as the lenient reading drops it: not the vertical tab.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The byte must be unsigned: 0xC3 then gives the table indexes 12 and 3, thus "%C3", while a
// negative char would index before the table.
void appendEscape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// Blanks at the ends dropped, a space written as %20, other white space dropped.
std::string cleaned(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == ' ') {
            out += "%20";
        } else if (!isBlank(c)) {
            out += c;
        }
    }
    return out;
}

// One part with its escapes kept (and tidied) or decoded; nothing when the reading refuses it.
std::optional<std::string> partOf(std::string_view text, UriReading reading, UriEscapes escapes) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside this part. A '%' let through stands alone, and the
            // characters after it are read on their own.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                // A broken escape: refused, or let through as written.
                if (reading == UriReading::Strict) return std::nullopt;
                out += c;
                continue;
            }
            const char decoded = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // With escapes kept, "%7e" becomes "~" but "%2f" becomes "%2F". A delimiter stays
            // escaped, so it cannot be taken for a real one, and equal parts end up spelled the
            // same.
            if (escapes == UriEscapes::Kept && !isUnreserved(decoded)) {
                out += '%';
                out += static_cast<char>(text[i + 1] >= 'a' ? text[i + 1] - 'a' + 'A' : text[i + 1]);
                out += static_cast<char>(text[i + 2] >= 'a' ? text[i + 2] - 'a' + 'A' : text[i + 2]);
            } else {
                out += decoded;
            }
            // Skips the two digits; the loop steps past the '%'. Decoded output is never read
            // again, so "%2541" decodes to "%41" and not to "A".
            i += 2;
        } else if (escapes == UriEscapes::Kept &&
                   (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || static_cast<unsigned char>(c) >= 0x80)) {
            // Works byte by byte, so a two-byte UTF-8 character turns into two escapes.
            appendEscape(out, static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
    // Checked on the result and not on the input, since escapes such as "%FF" or "%00" can make
    // bytes that the written text did not hold.
    if (escapes == UriEscapes::Decoded && !isUtf8WithoutNul(out)) return std::nullopt;
    return out;
}

// inet_pton takes four decimal numbers with dots and no short forms, so "127.1" counts as a name.
// It returns 1 only on success; 0 and -1 both mean no address here.
bool isIpv4Address(const std::string& text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool isIpv6Address(const std::string& text) {
    in6_addr address{};
    return ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The ASCII form of a name outside ASCII; nothing when it has none.
std::optional<std::string> idnAscii(const std::string& name) {
    const std::wstring wide = win32::toWide(name);
    // The first call only measures. The length is passed explicitly, so the size counts no
    // terminating NUL and the second call fills the string exactly.
    const int size = ::IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring ascii(static_cast<size_t>(size), L'\0');
    if (::IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), ascii.data(), size) <= 0) return std::nullopt;
    return win32::toUtf8(ascii);
}

// An IPv6 address between brackets, with an escaped zone ("%25eth0") decoded.
std::optional<std::string> ipLiteral(std::string_view inside, UriReading reading) {
    std::string address(inside);
    const size_t zone = address.find('%');
    if (zone != std::string::npos) {
        // Only the "25" is erased, so "fe80::1%25eth0" becomes "fe80::1%eth0". A bare '%' before
        // the zone passes in the lenient reading alone.
        if (address.compare(zone, 3, "%25") == 0) {
            address.erase(zone + 1, 2);
        } else if (reading == UriReading::Strict) {
            return std::nullopt;
        }
    }
    // inet_pton gets the part before the zone; the zone itself is returned unchecked.
    if (!isIpv6Address(address.substr(0, address.find('%')))) return std::nullopt;
    return address;
}

// A host is always read with its escapes decoded, whatever the other parts keep.
std::optional<std::string> hostOf(std::string_view text, UriReading reading) {
    if (!text.empty() && isDigit(text.front()) && isIpv4Address(std::string(text))) return std::string(text);
    std::optional<std::string> host = partOf(text, reading, UriEscapes::Decoded);
    if (!host) return std::nullopt;
    // An IP address may not be escaped.
    if (isIpv4Address(*host) || isIpv6Address(*host)) return std::nullopt;
    if (!isAscii(*host)) return idnAscii(*host);
    return host;
}

std::optional<int> portOf(std::string_view text) {
    int port = 0;
    for (const char c : text) {
        if (!isDigit(c)) return std::nullopt;
        port = port * 10 + (c - '0');
        // Testing after each digit also keeps the sum from overflowing: it is at most 65535 before
        // the next step, so it never exceeds 655359. Leading zeros are allowed.
        if (port > 65535) return std::nullopt;
    }
    return port;
}

// The path with its "." and ".." segments resolved, as an address's path is.
std::string withoutDotSegments(std::string_view input) {
    // Each round shortens the input or turns it into "/", which the next round consumes. For
    // "/a/b/../c" the output grows to "/a/b", drops back to "/a" and ends as "/a/c".
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./") || input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            // The slash after the dots stays, to begin the next segment. With nothing left to
            // drop, the output stays empty, so "/../x" gives "/x".
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const size_t slash = output.rfind('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search starts at 1 so that a leading slash moves together with its segment.
            const size_t next = input.find('/', 1);
            const size_t end = next == std::string_view::npos ? input.size() : next;
            output += input.substr(0, end);
            input.remove_prefix(end);
        }
    }
    return output;
}

}  // namespace

std::optional<UriParts> parseUri(const std::string& input, UriReading reading, UriEscapes escapes) {
    // Like a C string, the text ends at a NUL.
    const std::string text =
        reading == UriReading::Lenient ? cleaned(input.c_str()) : std::string(std::string_view(input.c_str()));
    // The views below point into `text`, which must outlive them and stay unchanged.
    const std::string_view all(text);
    size_t colon = 0;
    while (colon < all.size() && (isAlpha(all[colon]) || (colon > 0 && (isDigit(all[colon]) || all[colon] == '.' ||
                                                                        all[colon] == '+' || all[colon] == '-'))))
        ++colon;
    // A scheme is required and must start with a letter, so "1a:x" and "/path" are refused.
    if (colon == 0 || colon == all.size() || all[colon] != ':') return std::nullopt;

    UriParts parts;
    parts.scheme = asciiLowerCase(all.substr(0, colon));
    std::string_view rest = all.substr(colon + 1);
    // Without "//", as in "mailto:a@b", user info, host and port keep their defaults and
    // everything after the scheme is path, query or fragment.
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t pathStart = std::min(rest.find_first_of("/?#"), rest.size());
        const std::string_view authority = rest.substr(0, pathStart);
        // For "a@b@c" the lenient reading finds the user "a@b" and the host "c", the strict one
        // the user "a" and the host "b@c".
        size_t at = reading == UriReading::Lenient ? authority.rfind('@') : authority.find('@');
        size_t hostStart = 0;
        if (at != std::string_view::npos) {
            parts.userinfo = partOf(authority.substr(0, at), reading, escapes);
            if (!parts.userinfo) return std::nullopt;
            hostStart = at + 1;
        }
        if (reading == UriReading::Lenient) {
            // Some schemes use ';' where the path starts; the lenient reading ends the host there.
            const size_t semicolon = rest.find(';', hostStart);
            // Searching from the host leaves a ';' in the user info alone: "u;x@h;p/" gives the
            // host "h" and the path ";p/".
            if (semicolon < pathStart) pathStart = semicolon;
        }
        const std::string_view hostPort = rest.substr(hostStart, pathStart - hostStart);
        size_t portColon = std::string_view::npos;
        if (!hostPort.empty() && hostPort.front() == '[') {
            const size_t close = hostPort.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            // Only a port may follow the bracket.
            if (close + 1 < hostPort.size() && hostPort[close + 1] != ':') return std::nullopt;
            parts.host = ipLiteral(hostPort.substr(1, close - 1), reading);
            if (close + 1 < hostPort.size()) portColon = close + 1;
        } else {
            portColon = hostPort.find(':');
            parts.host = hostOf(hostPort.substr(0, portColon), reading);
        }
        if (!parts.host) return std::nullopt;
        // A colon with nothing after it leaves the port unset. In "a:1:2" the port text is "1:2",
        // which portOf refuses.
        if (portColon != std::string_view::npos && portColon + 1 < hostPort.size()) {
            const std::optional<int> port = portOf(hostPort.substr(portColon + 1));
            if (!port) return std::nullopt;
            parts.port = *port;
        }
        rest = rest.substr(pathStart);
    }
    // The fragment is cut off before the query is sought, so in "p#a?b" the '?' belongs to the
    // fragment.
    const size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = partOf(rest.substr(hash + 1), reading, escapes);
        if (!parts.fragment) return std::nullopt;
        rest = rest.substr(0, hash);
    }
    const size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        parts.query = partOf(rest.substr(question + 1), reading, escapes);
        if (!parts.query) return std::nullopt;
        rest = rest.substr(0, question);
    }
    const std::optional<std::string> path = partOf(rest, reading, escapes);
    if (!path) return std::nullopt;
    // Runs after the escapes are read, so that "/a/%2e%2e/b" counts as "/a/../b" and gives "/b".
    parts.path = withoutDotSegments(*path);
    return parts;
}

// Gives lower case on both routes, so results can be compared byte by byte. Nothing is returned
// when the system finds no ASCII form.
std::optional<std::string> asciiHostName(const std::string& host) {
    if (isAscii(host)) return asciiLowerCase(host);
    std::optional<std::string> ascii = idnAscii(host);
    if (!ascii) return std::nullopt;
    return asciiLowerCase(*ascii);
}

// Takes an address without brackets, as parseUri stores it. Names are not looked up, so
// "localhost" gives false.
bool isLoopbackIpAddress(const std::string& host) {
    in_addr v4{};
    // The address is in network byte order; ntohl brings its first number to the top byte. All of
    // 127.x.x.x counts, not just 127.0.0.1.
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // For IPv6 only "::1" matches, however it was written, since the comparison is on the parsed
    // bytes.
    return std::memcmp(&v6, kLoopback, sizeof kLoopback) == 0;
}

}  // namespace quorvel
