// Checking an address the page wants opened outside the program.
#pragma once

#include <optional>
#include <string>

#include "bridge/json_text.hpp"

namespace quorvel::bridge {

// The text to hand to the system for the request's `url`: the string trimmed of white
// space, parsed leniently as an absolute URI (it must have a scheme) and written out again.
// Nothing when the value is not such an address.
std::optional<std::string> launchableUri(const Json& url);

}  // namespace quorvel::bridge
