// Opening addresses outside the program with the system's default handler.
#include "bridge/external_url.hpp"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "bridge/handlers.hpp"
#include "platform/facilities.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace quorvel::bridge {

namespace {

// White space as Unicode defines it (the White_Space property: the ASCII blanks, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), plus the
// byte-order mark.
bool isBlank(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
    if ((c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F) return true;
    return c == 0x3000 || c == 0xFEFF;
}

// The code point of the valid UTF-8 sequence of `length` bytes at `p`.
char32_t decodeUtf8(const unsigned char* p, size_t length) {
    if (length == 1) return p[0];
    char32_t c = p[0] & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
    return c;
}

// The length of the blank character at `p`, or 0 when no blank starts there.
size_t blankAt(const unsigned char* p, const unsigned char* end) {
    const size_t length = *p < 0x80 ? 1 : utf8SequenceLength(p, end);
    return length > 0 && isBlank(decodeUtf8(p, length)) ? length : 0;
}

std::string_view trimBlanks(std::string_view text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    while (begin < end) {
        const size_t length = blankAt(begin, end);
        if (length == 0) break;
        begin += length;
    }
    while (end > begin) {
        // The last character starts at the last byte that is no continuation byte.
        const unsigned char* last = end - 1;
        while (last > begin && (*last & 0xC0) == 0x80) --last;
        if (blankAt(last, end) != static_cast<size_t>(end - last)) break;
        end = last;
    }
    return std::string_view(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
}

}  // namespace

std::optional<std::string> launchableUri(const Json& url) {
    if (!url.is_string()) return std::nullopt;
    std::string trimmed(trimBlanks(url.get_ref<const std::string&>()));
    if (trimmed.empty()) return std::nullopt;
    return absoluteUriText(trimmed);
}

namespace handlers {

namespace {

// Launches a page may start, and in what time: enough for a person's clicks, too few for a
// loop to flood the desktop with programs.
constexpr size_t kLaunchesPerWindow = 5;
constexpr std::chrono::seconds kLaunchWindow{10};

// Whether another launch fits in the limit now; if it does, it is counted.
bool takeLaunch(DesktopHostBridge& bridge) {
    const auto now = bridge.clock();
    auto& recent = bridge.state.recentLaunches;
    while (!recent.empty() && now - recent.front() >= kLaunchWindow) recent.pop_front();
    if (recent.size() >= kLaunchesPerWindow) return false;
    recent.push_back(now);
    return true;
}

// The scheme of an absolute URI text, lower case (the parser wrote it so).
std::string schemeOf(const std::string& uri) { return uri.substr(0, uri.find(':')); }

// Whether the page may hand `uri` over: a web or mail address right after the user's key or
// click goes as it is; a local file that is a program, a script or a launcher never does; any
// other address, and a web or mail address the page asks for on its own, is asked about as a
// link the page follows would be.
Task<bool> mayLaunch(DesktopHostBridge& bridge, const std::string& uri, bool userActivation) {
    const std::string scheme = schemeOf(uri);
    if (userActivation && (scheme == "http" || scheme == "https" || scheme == "mailto")) co_return true;
    if (scheme == "file") {
        const std::optional<std::string> path = localPathOfFileUri(uri);
        if (path && isProgramFile(*path)) co_return false;
    }
    if (!bridge.consent) co_return true;
    co_return co_await bridge.consent->mayOpen(uri, scheme);
}

// Its answers are sent inside the request's guard: a failed delivery gets one more reply.
Task<void> launchAndReply(const RequestContext& request, std::string uri) {
    if (!request.bridge.urlLauncher) throw std::runtime_error("no URL launcher is available");
    if (!takeLaunch(request.bridge) || !co_await mayLaunch(request.bridge, uri, request.userActivation)) {
        co_await request.error("launch_failed");
        co_return;
    }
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
