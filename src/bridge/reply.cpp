/*
 * Builds the script that answers one request and recovers the JSON object from such a script. Both
 * builders write the same opening, then their members, then the same close; the parser strips
 * exactly that prefix and suffix again, so a change to the framing has to suit both directions.
 */
#include "bridge/reply.hpp"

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

}  // namespace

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
