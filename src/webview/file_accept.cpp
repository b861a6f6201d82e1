/*
 * Turns the text of an accept attribute into filter lists: parseAccept cuts it at the commas,
 * trims and lowers each piece, then files it as an extension or a media type, or drops it. A piece
 * that is kept also goes into `entries`, which serves as the duplicate check and is what
 * acceptedFilesLabel joins.
 */
#include "webview/file_accept.hpp"

#include <algorithm>
#include <cctype>

namespace quorvel::webview {

namespace {

bool isTokenChar(char c) {
    // RFC 9110's token characters: what a media type's parts may hold.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The empty check matters: all_of is true for empty text, which would let "image/" through as a
// media type.
bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// At least one character must follow the dot, so "." fails; further dots pass, as in ".tar.gz".
bool isExtension(std::string_view entry) {
    if (entry.size() < 2 || entry.front() != '.') return false;
    const std::string_view name = entry.substr(1);
    // A file name's end: no separator, no wildcard, no space.
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || c == '*' || c == '?' || std::isspace(static_cast<unsigned char>(c)) != 0;
    });
}

// '*' is itself a token character, so isToken alone would accept "image/p*"; the last test allows
// a star only as the whole subtype. A type with parameters is refused, since the ';' in
// "text/plain;charset=utf-8" is no token character.
bool isMediaType(std::string_view entry) {
    const size_t slash = entry.find('/');
    if (slash == std::string_view::npos || entry.front() == '.') return false;
    const std::string_view type = entry.substr(0, slash);
    const std::string_view subtype = entry.substr(slash + 1);
    // "*/*" and "*/plain" filter nothing a user could name; "image/*" is a whole kind.
    if (type.find('*') != std::string_view::npos || !isToken(type) || !isToken(subtype)) return false;
    return subtype == "*" || subtype.find('*') == std::string_view::npos;
}

}  // namespace

AcceptedFiles parseAccept(std::string_view accept) {
    AcceptedFiles accepted;
    while (!accept.empty()) {
        const size_t comma = accept.find(',');
        const std::string entry = lowered(trimmed(accept.substr(0, comma)));
        // A trailing comma leaves an empty rest, which ends the loop without another entry.
        accept = comma == std::string_view::npos ? std::string_view{} : accept.substr(comma + 1);
        // The comparison is between lowered texts, so ".TXT, .txt" gives one entry.
        if (std::find(accepted.entries.begin(), accepted.entries.end(), entry) != accepted.entries.end()) continue;
        if (isExtension(entry)) {
            accepted.extensions.push_back(entry.substr(1));
        } else if (isMediaType(entry)) {
            accepted.mediaTypes.push_back(entry);
        } else {
            continue;
        }
        accepted.entries.push_back(entry);
    }
    return accepted;
}

std::string acceptedFilesLabel(const AcceptedFiles& accepted) {
    std::string label;
    for (const std::string& entry : accepted.entries) label += (label.empty() ? "" : ", ") + entry;
    return label;
}

}  // namespace quorvel::webview
