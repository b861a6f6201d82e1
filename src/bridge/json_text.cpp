#include "bridge/json_text.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/utf8.hpp"

namespace quorvel::bridge {

namespace {

// Appends the compact JSON text of `value` to `out` without an intermediate string.
void appendJsonValue(std::string& out, const Json& value) {
    nlohmann::detail::serializer<Json> s(nlohmann::detail::output_adapter<char>(out), ' ',
                                         nlohmann::detail::error_handler_t::replace);
    s.dump(value, false, false, 0);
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
// (Its implicit members only move and destroy JSON values, which do not throw; the
// exception-escape check cannot see through the library's conditional noexcept.)
class OrderedBuilder {  // NOLINT(bugprone-exception-escape)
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
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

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
                for (size_t i = 0; i < members.size(); ++i) {
                    index.emplace((members.begin() + static_cast<std::ptrdiff_t>(i))->first, i);
                }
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

void appendJson(std::string& out, const Json& value) {
    if (value.is_string()) {
        appendJsonString(out, value.get_ref<const std::string&>());
    } else {
        appendJsonValue(out, value);
    }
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

}  // namespace quorvel::bridge
