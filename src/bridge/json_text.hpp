// JSON text in and out of the bridge: the ordered value type every request, reply and stored
// session uses, the string encoder the replies are written with, and a parser that stays
// linear however the page shapes its text.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorvel::bridge {

// Ordered, so replies and the session file keep members in the order they were given.
using Json = nlohmann::ordered_json;

// Appends `text` as a compact JSON string, as the replies encode every text: the escapes
// \" \\ \b \f \n \r \t, other control characters as \u00xx, and bytes that are not
// valid UTF-8 replaced by U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

// Appends the compact JSON text of `value`, its strings encoded as appendJsonString does.
void appendJson(std::string& out, const Json& value);

// Parses JSON text into an ordered value; a discarded value when the text is not JSON.
// Linear in the size of the text, whatever the number of members or the nesting depth.
Json parseJson(std::string_view text);

// Deepest nesting a stored or echoed JSON value may have. Deeper values are refused,
// since encoding and copying them recurse.
inline constexpr size_t kMaxJsonDepth = 512;
bool deeperThan(const Json& value, size_t limit);

}  // namespace quorvel::bridge
