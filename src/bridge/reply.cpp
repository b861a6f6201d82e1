#include "bridge/reply.hpp"

#include <string>

#include "platform/utf8.hpp"

namespace quorvel::bridge {

namespace {

// The start of every reply: the call, the object's opening brace and the `requestId` member.
void openReply(std::string& out, const std::string& requestId) {
    out += kReplyPrefix;
    out += "{\"requestId\":";
    appendJsonString(out, requestId);
}

void closeReply(std::string& out) {
    out += '}';
    out += kReplySuffix;
}

// The length field of a reply with its text beside.
constexpr size_t kLengthDigits = 16;

// Starts a reply with its text beside: the tag, room for the JSON's length, the JSON up to
// where the text belongs (`head`), then null and `tail` in its place.
std::string openTextBeside(const std::string& requestId, std::string_view head, std::string_view tail,
                           size_t textSize) {
    std::string out;
    out.reserve(kTextBesideTag.size() + kLengthDigits + requestId.size() + head.size() + tail.size() + textSize + 64 +
                kRoomBehindText);
    out += kTextBesideTag;
    out.append(kLengthDigits, '0');
    const size_t start = out.size();
    out += "{\"requestId\":";
    appendJsonString(out, requestId);
    out += ",\"cancelled\":false,";
    out += head;
    out += "null";
    out += tail;
    size_t length = out.size() - start;
    for (size_t digit = start; digit-- > kTextBesideTag.size();) {
        out[digit] = "0123456789abcdef"[length % 16];
        length /= 16;
    }
    return out;
}

}  // namespace

std::string resultWithTextBeside(const std::string& requestId, std::string_view text) {
    std::string out = openTextBeside(requestId, "\"result\":", "}", text.size());
    out += text;
    return out;
}

std::string fileWithTextBeside(const std::string& requestId, std::string_view fileMembers, size_t textSize,
                               const std::function<void(std::string& out)>& writeText) {
    std::string head = "\"file\":{";
    head += fileMembers;
    head += ",\"base64\":";
    std::string out = openTextBeside(requestId, head, "}}", textSize);
    writeText(out);
    return out;
}

std::optional<TextBeside> textBesideOf(std::string_view reply) {
    const size_t start = kTextBesideTag.size() + kLengthDigits;
    if (reply.size() < start || !reply.starts_with(kTextBesideTag)) return std::nullopt;
    size_t length = 0;
    for (char digit : reply.substr(kTextBesideTag.size(), kLengthDigits)) {
        const char* digits = "0123456789abcdef";
        const char* at = std::char_traits<char>::find(digits, 16, digit);
        if (!at) return std::nullopt;
        length = length * 16 + static_cast<size_t>(at - digits);
    }
    if (length < 2 || length > reply.size() - start) return std::nullopt;
    TextBeside parts{reply.substr(start, length), reply.substr(start + length)};
    if (parts.json.front() != '{' || parts.json.back() != '}' || !isUtf8WithoutNul(parts.json)) return std::nullopt;
    return parts;
}

std::string joinedReplyScript(std::string reply) {
    const std::optional<TextBeside> parts = textBesideOf(reply);
    if (!parts) return reply;
    // The null the text takes the place of is the last one, before the closing braces.
    const size_t at = parts->json.rfind("null");
    std::string out;
    out.reserve(kReplyPrefix.size() + parts->json.size() + parts->text.size() + parts->text.size() / 8 + 16);
    out += kReplyPrefix;
    out += parts->json.substr(0, at);
    appendJsonString(out, parts->text);
    out += parts->json.substr(at + 4);
    out += kReplySuffix;
    return out;
}

std::string replyScript(const std::string& requestId, const ReplyFields& fields) {
    std::string out;
    size_t hint = kReplyPrefix.size() + requestId.size() + 64;
    if (fields.result.is_string()) hint += fields.result.get_ref<const std::string&>().size();
    if (fields.file.is_object()) {
        if (auto it = fields.file.find("base64"); it != fields.file.end() && it->is_string())
            hint += it->get_ref<const std::string&>().size();
    }
    // The spare sixteenth leaves room for escapes: a hint of 1600 bytes reserves 1700. A low
    // estimate costs only a reallocation.
    out.reserve(hint + hint / 16);
    openReply(out, requestId);
    out += fields.cancelled ? ",\"cancelled\":true" : ",\"cancelled\":false";
    if (fields.error) {
        out += ",\"error\":";
        appendJsonString(out, *fields.error);
    }
    // Only null is dropped; false and an empty string are still sent as results.
    if (!fields.result.is_null()) {
        out += ",\"result\":";
        appendJson(out, fields.result);
    }
    if (!fields.file.is_null()) {
        out += ",\"file\":";
        appendJson(out, fields.file);
    }
    closeReply(out);
    return out;
}

std::string replyScriptWithFile(const std::string& requestId, size_t sizeHint,
                                const std::function<void(std::string& out)>& writeFile) {
    std::string out;
    out.reserve(kReplyPrefix.size() + requestId.size() + sizeHint + 64);
    openReply(out, requestId);
    out += ",\"cancelled\":false,\"file\":";
    // The callback must append exactly one complete JSON value, since the closing brace follows
    // directly.
    writeFile(out);
    closeReply(out);
    return out;
}

std::optional<std::string_view> replyPayloadOf(std::string_view script) {
    // The extra 2 stands for the braces, so prefix and suffix cannot overlap and the payload is
    // never empty when front() and back() read it.
    if (script.size() < kReplyPrefix.size() + kReplySuffix.size() + 2 || !script.starts_with(kReplyPrefix) ||
        !script.ends_with(kReplySuffix)) {
        return std::nullopt;
    }
    std::string_view payload =
        script.substr(kReplyPrefix.size(), script.size() - kReplyPrefix.size() - kReplySuffix.size());
    if (payload.front() != '{' || payload.back() != '}' || !isUtf8WithoutNul(payload)) return std::nullopt;
    return payload;
}

}  // namespace quorvel::bridge
