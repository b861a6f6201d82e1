#include "webview/webkit/webkit_page_reply.hpp"

#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>

#include "bridge/reply.hpp"
#include "webview/webkit/extension/page_host_protocol.hpp"

namespace quorvel::webview {

namespace {

// Writes the rest of a serialised GVariant tuple of byte arrays and then `origin` behind the
// arrays in `buffer` (from `start`, each ending at one of `ends`, counted from `start`), and
// returns the tuple's bytes, which own the buffer. The layout is GVariant's: each array but
// the string at the end is framed by its end offset, written after the string, the first
// one last, all of the smallest width that can count the whole tuple. The bridge leaves room
// for this behind a large text (bridge::kRoomBehindText), so the buffer is not moved.
GBytes* serialisedReply(std::string buffer, size_t start, std::initializer_list<size_t> ends,
                        const std::string& origin) {
    buffer += origin;
    buffer += '\0';
    const size_t body = buffer.size() - start;
    const size_t count = ends.size();
    size_t width = 8;
    for (size_t candidate : {1, 2, 4}) {
        if (body + candidate * count <= (size_t{1} << (8 * candidate)) - 1) {
            width = candidate;
            break;
        }
    }
    for (auto end = std::rbegin(ends); end != std::rend(ends); ++end) {
        for (size_t byte = 0; byte < width; ++byte) buffer += static_cast<char>((*end >> (8 * byte)) & 0xff);
    }
    auto* owner = new std::string(std::move(buffer));
    return g_bytes_new_with_free_func(
        owner->data() + start, owner->size() - start, [](gpointer data) { delete static_cast<std::string*>(data); },
        owner);
}

}  // namespace

GVariant* replyParameters(std::string& script, const std::string& origin) {
    if (origin.find('\0') != std::string::npos ||
        !g_utf8_validate(origin.data(), static_cast<gssize>(origin.size()), nullptr))
        return nullptr;
    if (std::optional<bridge::TextBeside> parts = bridge::textBesideOf(script)) {
        const auto start = static_cast<size_t>(parts->json.data() - script.data());
        const size_t jsonEnd = parts->json.size();
        const size_t textEnd = jsonEnd + parts->text.size();
        g_autoptr(GBytes) bytes = serialisedReply(std::move(script), start, {jsonEnd, textEnd}, origin);
        return g_variant_new_from_bytes(G_VARIANT_TYPE(page_host::kReplyWithTextType), bytes, TRUE);
    }
    std::optional<std::string_view> payload = bridge::replyPayloadOf(script);
    if (!payload) return nullptr;
    const auto start = static_cast<size_t>(payload->data() - script.data());
    const size_t jsonEnd = payload->size();
    script.resize(start + jsonEnd);  // without the call's closing part
    g_autoptr(GBytes) bytes = serialisedReply(std::move(script), start, {jsonEnd}, origin);
    return g_variant_new_from_bytes(G_VARIANT_TYPE(page_host::kReplyType), bytes, TRUE);
}

}  // namespace quorvel::webview
