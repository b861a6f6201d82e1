// The pieces of a picked file's reply, shared by the pickFiles handler and its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/json_text.hpp"
#include "platform/services.hpp"

namespace quorvel::bridge {

// Largest file handed to the page: 8 MiB.
inline constexpr size_t kMaxPickedFileSize = size_t{8} * 1024 * 1024;

// The one filter of the file dialog: the accepted document and image extensions.
FileFilter pickerFileFilter();

// The last component of `path` (both '/' and '\' separate), as valid UTF-8: a name the
// system cannot decode is shown the way the system shows such names (displayFileName).
std::string pickedFileName(std::string_view path);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64Encode(std::string_view data);

// Reads the file at `path` whole when it has at most `limit` bytes; nothing when it has
// more, after reading no more than `limit` + 1 bytes. Throws std::system_error when the
// file cannot be opened or read.
std::optional<std::string> readAtMost(const std::string& path, size_t limit);

// The reply's `file` member: `name`, `mime` and `base64`, in that order.
Json pickedFileObject(std::string_view path, std::string_view content);

}  // namespace quorvel::bridge
