#include "bridge/desktop_host_bridge.hpp"

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bridge/handlers.hpp"
#include "platform/utf8.hpp"

namespace quorvel::bridge {

EnvLookup processEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name)) return std::string(value);
        return std::nullopt;
    };
}

namespace {

constexpr std::string_view kReplyPrefix = "window.__quorvelResolveDesktop(";
constexpr std::string_view kReplySuffix = ");";

const char* typeName(const Json& v) { return v.type_name(); }

// `action` and `requestId` may be absent or null; any other non-string is the page's bug.
std::optional<std::string> optionalString(const Json& request, std::string_view name) {
    const Json* v = handlers::member(request, name);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) {
        throw std::invalid_argument("request member '" + std::string(name) + "' is a " +
                                    typeName(*v) + ", not a string");
    }
    return v->get<std::string>();
}

// Appends the compact JSON text of `value` to `out` without an intermediate string.
void appendJsonValue(std::string& out, const Json& value) {
    nlohmann::detail::serializer<Json> s(nlohmann::detail::output_adapter<char>(out), ' ',
                                         nlohmann::detail::error_handler_t::replace);
    s.dump(value, false, false, 0);
}

void appendJson(std::string& out, const Json& value) {
    if (value.is_string()) {
        appendJsonString(out, value.get_ref<const std::string&>());
    } else {
        appendJsonValue(out, value);
    }
}

// What a byte asks of the string encoder: 0 copy as it is, 1 escape, 2 starts (or breaks)
// a multi-byte UTF-8 sequence.
constexpr std::array<unsigned char, 256> kByteClass = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 1;
    table['"'] = 1;
    table['\\'] = 1;
    for (int c = 0x80; c < 0x100; ++c) table[c] = 2;
    return table;
}();

// Builds an ordered value from SAX events. nlohmann's own builder finds each object member
// by a linear scan, so an object with n members costs n^2; here members are appended, and
// only objects that grow large get a hash index for spotting repeated names. As in the
// browser, a repeated name keeps its first position and takes its last value.
class OrderedBuilder {
public:
    Json root;

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(Json::number_integer_t v) { return put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(v); }
    bool string(std::string& v) { return put(std::move(v)); }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        frames_.push_back(Frame{place(Json::object()), {}});
        return true;
    }
    bool key(std::string& name) {
        Frame& f = frames_.back();
        auto& members = f.value->get_ref<Json::object_t&>();
        if (auto existing = f.find(members, name)) {
            slot_ = existing;
            return true;
        }
        members.emplace_back(name, nullptr);
        if (!f.index.empty() || members.size() > kLinearLimit) f.indexAll(members);
        slot_ = &members.back().second;
        return true;
    }
    bool end_object() {
        frames_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        frames_.push_back(Frame{place(Json::array()), {}});
        return true;
    }
    bool end_array() {
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    static constexpr size_t kLinearLimit = 16;

    struct Frame {
        Json* value;
        // Member name -> position; built once the object outgrows a linear scan.
        std::unordered_map<std::string, size_t> index;

        Json* find(Json::object_t& members, const std::string& name) {
            if (index.empty()) {
                for (auto& m : members)
                    if (m.first == name) return &m.second;
                return nullptr;
            }
            auto it = index.find(name);
            return it == index.end() ? nullptr : &(members.begin() + static_cast<std::ptrdiff_t>(it->second))->second;
        }
        void indexAll(const Json::object_t& members) {
            if (index.empty()) {
                index.reserve(members.size() * 2);
                for (size_t i = 0; i < members.size(); ++i) index.emplace((members.begin() + static_cast<std::ptrdiff_t>(i))->first, i);
            } else {
                index.emplace(members.back().first, members.size() - 1);
            }
        }
    };

    template <typename V>
    Json* place(V&& v) {
        if (frames_.empty()) {
            root = Json(std::forward<V>(v));
            return &root;
        }
        Json* container = frames_.back().value;
        if (container->is_array()) {
            auto& items = container->get_ref<Json::array_t&>();
            items.emplace_back(std::forward<V>(v));
            return &items.back();
        }
        *slot_ = Json(std::forward<V>(v));
        return slot_;
    }
    template <typename V>
    bool put(V&& v) {
        place(std::forward<V>(v));
        return true;
    }

    std::vector<Frame> frames_;
    Json* slot_ = nullptr;
};

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    // One pass that escapes and checks the encoding together; a text that is not valid
    // UTF-8 (rare) is handed to the serializer, whose replacement rules it then follows.
    const size_t start = out.size();
    out.reserve(start + text.size() + text.size() / 8 + 2);
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const auto* run = p;
    while (p < end) {
        const unsigned char kind = kByteClass[*p];
        if (kind == 0) {
            ++p;
            continue;
        }
        if (kind == 2) {
            const size_t n = utf8SequenceLength(p, end);
            if (n == 0) {
                out.resize(start);
                appendJsonValue(out, Json(std::string(text)));
                return;
            }
            p += n;
            continue;
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        switch (*p) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                const char escaped[] = {'\\', 'u', '0', '0', kHex[*p >> 4], kHex[*p & 0xF]};
                out.append(escaped, sizeof escaped);
            }
        }
        run = ++p;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    out += '"';
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The UTF-16 code unit of the escape at `at` (a backslash, "u", four hex digits), or -1.
int escapedCodeUnit(std::string_view text, size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// `text` with every escaped UTF-16 surrogate that is not half of a pair written as
// "\ufffd", or nothing when it has none. JSON.stringify writes such a half as an escape
// (text cut by length in the middle of an emoji); JSON readers accept it, while our parser
// refuses it, and UTF-8 has no form for it but U+FFFD, the character a UTF-8 encoder writes
// in its place. Escapes are only recognised as such, never inside "\\u...".
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text) {
    std::string out;
    bool changed = false;
    size_t copied = 0;
    for (size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i)) {
        const int unit = escapedCodeUnit(text, i);
        if (unit < 0) {
            i += 2;  // any other escape, the escaped character included
            continue;
        }
        if (isHighSurrogate(unit) && isLowSurrogate(escapedCodeUnit(text, i + 6))) {
            i += 12;
            continue;
        }
        if (!isHighSurrogate(unit) && !isLowSurrogate(unit)) {
            i += 6;
            continue;
        }
        out.append(text.substr(copied, i - copied));
        out += "\\ufffd";
        i += 6;
        copied = i;
        changed = true;
    }
    if (!changed) return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

bool parseInto(std::string_view text, OrderedBuilder& builder) {
    return Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true, false);
}

}  // namespace

Json parseJson(std::string_view text) {
    OrderedBuilder builder;
    if (parseInto(text, builder)) return std::move(builder.root);
    // Only text that failed is looked at again, so well-formed requests pay nothing.
    if (std::optional<std::string> repaired = withLoneSurrogatesReplaced(text)) {
        OrderedBuilder again;
        if (parseInto(*repaired, again)) return std::move(again.root);
    }
    return Json(Json::value_t::discarded);
}

bool deeperThan(const Json& value, size_t limit) {
    std::vector<std::pair<const Json*, size_t>> stack{{&value, 1}};
    while (!stack.empty()) {
        auto [v, depth] = stack.back();
        stack.pop_back();
        if (!v->is_structured()) continue;
        if (depth > limit) return true;
        for (const auto& child : *v) stack.emplace_back(&child, depth + 1);
    }
    return false;
}

std::string replyScript(const std::string& requestId, const ReplyFields& fields) {
    std::string out;
    size_t hint = kReplyPrefix.size() + requestId.size() + 64;
    if (fields.result.is_string()) hint += fields.result.get_ref<const std::string&>().size();
    if (fields.file.is_object()) {
        if (auto it = fields.file.find("base64"); it != fields.file.end() && it->is_string())
            hint += it->get_ref<const std::string&>().size();
    }
    out.reserve(hint + hint / 16);
    out += kReplyPrefix;
    out += "{\"requestId\":";
    appendJsonString(out, requestId);
    out += fields.cancelled ? ",\"cancelled\":true" : ",\"cancelled\":false";
    if (fields.error) {
        out += ",\"error\":";
        appendJsonString(out, *fields.error);
    }
    if (!fields.result.is_null()) {
        out += ",\"result\":";
        appendJson(out, fields.result);
    }
    if (!fields.file.is_null()) {
        out += ",\"file\":";
        appendJson(out, fields.file);
    }
    out += '}';
    out += kReplySuffix;
    return out;
}

std::string replyScriptWithFile(const std::string& requestId, size_t sizeHint,
                                const std::function<void(std::string& out)>& writeFile) {
    std::string out;
    out.reserve(kReplyPrefix.size() + requestId.size() + sizeHint + 64);
    out += kReplyPrefix;
    out += "{\"requestId\":";
    appendJsonString(out, requestId);
    out += ",\"cancelled\":false,\"file\":";
    writeFile(out);
    out += '}';
    out += kReplySuffix;
    return out;
}

Task<void> evalResolveDesktop(const std::string& requestId, const EvalJs& evalJs,
                              const ReplyFields& fields) {
    // Not a coroutine: the script is built before anything suspends, so the caller's
    // temporaries are never kept in a coroutine frame.
    return evalJs(replyScript(requestId, fields));
}

Task<void> replyResult(const std::string& requestId, const EvalJs& evalJs, const Json& result) {
    ReplyFields fields;
    fields.result = result;
    return evalResolveDesktop(requestId, evalJs, fields);
}

Task<void> replyFile(const std::string& requestId, const EvalJs& evalJs, const Json& file) {
    ReplyFields fields;
    fields.file = file;
    return evalResolveDesktop(requestId, evalJs, fields);
}

Task<void> replyError(const std::string& requestId, const EvalJs& evalJs, const std::string& code) {
    ReplyFields fields;
    fields.error = code;
    return evalResolveDesktop(requestId, evalJs, fields);
}

Task<void> replyCancelled(const std::string& requestId, const EvalJs& evalJs) {
    ReplyFields fields;
    fields.cancelled = true;
    return evalResolveDesktop(requestId, evalJs, fields);
}

Task<void> handleQuorvelDesktopHostMessageDynamic(DesktopHostBridge& bridge, Json message,
                                                  EvalJs evalJs) {
    std::string raw;
    if (message.is_string()) {
        raw = std::move(message.get_ref<std::string&>());
    } else {
        if (deeperThan(message, kMaxJsonDepth)) co_return;
        try {
            raw = message.dump();
        } catch (const Json::exception&) {
            co_return;
        }
    }
    co_await handleQuorvelDesktopHostMessage(bridge, std::move(raw), std::move(evalJs));
}

Task<void> handleQuorvelDesktopHostMessage(DesktopHostBridge& bridge, std::string raw,
                                           EvalJs evalJs) {
    // The parser and the value's destructor are iterative, so nesting depth is no danger here.
    Json request = parseJson(raw);
    if (request.is_discarded() || !request.is_object()) co_return;

    const std::optional<std::string> action = optionalString(request, "action");
    std::optional<std::string> requestId = optionalString(request, "requestId");
    if (!action || !requestId || requestId->empty()) co_return;

    using namespace handlers;
    std::string id = std::move(*requestId);
    const std::string& a = *action;
    if (a == "pickFiles") {
        co_await handlePickFiles(bridge, std::move(id), std::move(evalJs));
    } else if (a == "pickDirectory") {
        co_await handlePickDirectory(bridge, std::move(id), std::move(evalJs));
    } else if (a == "setWorkspaceRoot") {
        co_await handleSetWorkspaceRoot(bridge, request, std::move(id), std::move(evalJs));
    } else if (a == "writeFile") {
        co_await handleWriteFile(bridge, request, std::move(id), std::move(evalJs));
    } else if (a == "readFile") {
        co_await handleReadFile(bridge, request, std::move(id), std::move(evalJs));
    } else if (a == "fileExists") {
        co_await handleFileExists(bridge, request, std::move(id), std::move(evalJs));
    } else if (a == "getWorkspaceRoot") {
        const auto& root = bridge.state.workspaceRoot;
        co_await replyResult(id, evalJs, root ? Json(*root) : Json());
    } else if (a == "readWorkspaceSession") {
        const auto& session = bridge.state.workspaceSession;
        co_await replyResult(id, evalJs, session ? *session : Json());
    } else if (a == "persistWorkspaceSession") {
        co_await handlePersistSession(bridge, request, std::move(id), std::move(evalJs));
    } else if (a == "openExternalUrl") {
        co_await handleOpenExternalUrl(bridge, request, std::move(id), std::move(evalJs));
    }
}

const Json* handlers::member(const Json& request, std::string_view name) {
    // ordered_json looks members up by a linear scan; requests have a handful of members.
    for (auto it = request.begin(); it != request.end(); ++it) {
        if (it.key() == name) return &*it;
    }
    return nullptr;
}

}  // namespace quorvel::bridge
