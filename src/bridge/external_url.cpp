// Opening addresses outside the program with the system's default handler.
#include "bridge/external_url.hpp"

#include <glib.h>

#include <exception>
#include <stdexcept>

#include "bridge/handlers.hpp"

namespace quorvel::bridge {

namespace {

// White space as Unicode defines it, plus the byte-order mark. (GLib's test leaves out the
// vertical tab and U+0085.)
bool isBlank(gunichar c) { return g_unichar_isspace(c) || c == 0x0B || c == 0x85 || c == 0xFEFF; }

std::string_view trimBlanks(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end) {
        gunichar c = g_utf8_get_char_validated(begin, end - begin);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !isBlank(c)) break;
        begin = g_utf8_next_char(begin);
    }
    while (end > begin) {
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last) last = begin;
        gunichar c = g_utf8_get_char_validated(last, end - last);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !isBlank(c)) break;
        end = last;
    }
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

}  // namespace

std::optional<std::string> launchableUri(const Json& url) {
    if (!url.is_string()) return std::nullopt;
    std::string trimmed(trimBlanks(url.get_ref<const std::string&>()));
    if (trimmed.empty()) return std::nullopt;
    // Relaxed: forgiving of common mistakes, giving nothing rather than failing. Encoded:
    // escapes stay as written, so "a%2Fb" is not turned into "a/b" on the way out.
    g_autoptr(GUri) uri =
        g_uri_parse(trimmed.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED), nullptr);
    if (!uri) return std::nullopt;
    const char* scheme = g_uri_get_scheme(uri);
    if (!scheme || !*scheme) return std::nullopt;
    // The relaxed parser ends the host at a ';' and keeps the rest as the path
    // ("http://a;b" gives host "a", path ";b"). A host followed by a path that does not
    // start with '/' has no text form, so there is nothing to launch.
    const char* host = g_uri_get_host(uri);
    const char* path = g_uri_get_path(uri);
    if (host && path && *path && *path != '/') return std::nullopt;
    g_autofree char* text = g_uri_to_string(uri);
    if (!text) return std::nullopt;
    return std::string(text);
}

namespace handlers {

namespace {

// Its answers are sent inside the request's guard: a failed delivery gets one more reply.
Task<void> launchAndReply(const RequestContext& request, std::string uri) {
    if (!request.bridge.urlLauncher) throw std::runtime_error("no URL launcher is available");
    const bool opened = co_await request.bridge.urlLauncher->launch(std::move(uri));
    if (opened) {
        co_await request.result(true);
    } else {
        co_await request.error("launch_failed");
    }
}

}  // namespace

Task<void> openExternalUrl(const RequestContext& request) {
    const Json* url = request.member("url");
    std::optional<std::string> uri = url ? launchableUri(*url) : std::nullopt;
    if (!uri) {
        co_await request.error("invalid_url");
        co_return;
    }
    co_await request.guard(launchAndReply(request, std::move(*uri)), "launch_failed");
}

}  // namespace handlers
}  // namespace quorvel::bridge
