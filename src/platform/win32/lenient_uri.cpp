// A lenient URI parser of our own for the Windows build (the Linux one is GLib's), written to
// read addresses the way the Linux build does: blanks at the ends dropped, a space written
// as %20, other ASCII white space dropped, the scheme in lower case, escapes kept as written
// and a host with a ';' in it refused (that parser ends the host there, which leaves a path
// without a text form).
#include <shlwapi.h>
#include <windows.h>

#include <string_view>

#include "platform/facilities.hpp"
#include "platform/win32/wide_text.hpp"

namespace quorvel {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The text with the forgiving fixes applied; nothing when it holds a control character.
std::optional<std::string> cleaned(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ') {
            out += "%20";
        } else if (isAsciiSpace(c)) {
            continue;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return std::nullopt;
        } else {
            out += c;
        }
    }
    return out;
}

// The host and port of an authority, written out again; nothing when they do not parse.
std::optional<std::string> hostAndPort(std::string_view hostPort) {
    std::string_view host;
    std::string_view rest;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const size_t close = hostPort.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = hostPort.substr(0, close + 1);
        for (char c : host.substr(1, host.size() - 2)) {
            if (!isHexDigit(c) && c != ':' && c != '.' && c != 'v' && c != 'V') return std::nullopt;
        }
        rest = hostPort.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
    } else {
        const size_t colon = hostPort.find(':');
        host = hostPort.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : hostPort.substr(colon);
        if (host.find(';') != std::string_view::npos) return std::nullopt;
    }
    std::string out(host);
    if (rest.size() > 1) {
        // The port as a number: digits only, at most 65535, leading zeros dropped.
        unsigned long port = 0;
        for (char c : rest.substr(1)) {
            if (!isDigit(c)) return std::nullopt;
            port = port * 10 + static_cast<unsigned long>(c - '0');
            if (port > 65535) return std::nullopt;
        }
        out += ':';
        out += std::to_string(port);
    }
    return out;
}

}  // namespace

std::optional<std::string> absoluteUriText(const std::string& text) {
    // Like a C string, the text ends at a NUL.
    std::optional<std::string> uri = cleaned(std::string_view(text.c_str()));
    if (!uri || uri->empty() || !isAlpha(uri->front())) return std::nullopt;
    size_t colon = 1;
    while (colon < uri->size() && (isAlpha((*uri)[colon]) || isDigit((*uri)[colon]) || (*uri)[colon] == '+' ||
                                   (*uri)[colon] == '-' || (*uri)[colon] == '.'))
        ++colon;
    if (colon == uri->size() || (*uri)[colon] != ':') return std::nullopt;

    std::string out;
    for (size_t i = 0; i < colon; ++i) {
        const char c = (*uri)[i];
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out += ':';
    std::string_view rest = std::string_view(*uri).substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t authorityEnd = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, authorityEnd);
        rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
        const size_t at = authority.rfind('@');
        const std::string_view userInfo =
            at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
        std::optional<std::string> host = hostAndPort(authority.substr(userInfo.size()));
        if (!host) return std::nullopt;
        out += "//";
        out += userInfo;
        out += *host;
    }
    out += rest;
    return out;
}

std::optional<std::string> localPathOfFileUri(const std::string& uri) {
    if (uri.size() < 5 || lowerCaseText(std::string_view(uri).substr(0, 5)) != "file:") return std::nullopt;
    std::wstring path(MAX_PATH * 4, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    if (FAILED(::PathCreateFromUrlW(win32::toWide(uri).c_str(), path.data(), &length, 0))) return std::nullopt;
    path.resize(length);
    return win32::toUtf8(path);
}

}  // namespace quorvel
