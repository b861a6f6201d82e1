// Bridge replies: the script that hands one answer to the page's resolver, and the way
// back from such a script to its JSON object for an engine that delivers the object
// without running the script. Both sides of the text form live here (see reply_form.hpp).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/json_text.hpp"
#include "bridge/reply_form.hpp"

namespace quorvel::bridge {

// The members of one reply besides its `requestId`. A null `result` or `file` is left out.
// (Its implicit members only move and destroy JSON values, which do not throw; the
// exception-escape check cannot see through the library's conditional noexcept.)
struct ReplyFields {  // NOLINT(bugprone-exception-escape)
    bool cancelled = false;
    std::optional<std::string> error;
    Json result;
    Json file;
};

// The reply script for one answer: kReplyPrefix + compact JSON + kReplySuffix.
std::string replyScript(const std::string& requestId, const ReplyFields& fields);

// The reply script of a success whose `file` member `writeFile` appends straight to the
// script's text, so a large member is never held twice. `sizeHint`: about how many bytes
// it appends.
std::string replyScriptWithFile(const std::string& requestId, size_t sizeHint,
                                const std::function<void(std::string& out)>& writeFile);

// The JSON text of a reply script of the exact form the two functions above write, as a
// view into `script`; nothing for any other script. The text is also checked to be valid
// UTF-8 without NUL bytes (as the builders always write it), so an engine may hand it on
// as a string without checking it again.
std::optional<std::string_view> replyPayloadOf(std::string_view script);

}  // namespace quorvel::bridge
