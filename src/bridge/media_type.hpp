// Media types of picked files: first by the content's leading bytes, then by the name's
// extension, with the system's shared MIME database for extensions outside our own table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::bridge {

// How many leading bytes of a file the content check looks at.
inline constexpr size_t kMediaHeaderSize = 32;

// The media type of a file called `name` whose content starts with `header` (at most
// kMediaHeaderSize bytes are looked at), or nothing when neither the content nor the
// extension is known. The content decides over the name.
std::optional<std::string> lookupMediaType(std::string_view name, std::string_view header);

// The extension that lookupMediaType matches: the text after the last ".", lower-cased; a
// name without a "." or ending in "." is used whole and unchanged.
std::string extensionKey(std::string_view name);

}  // namespace quorvel::bridge
