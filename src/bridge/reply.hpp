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

// A reply whose large text travels beside its JSON rather than inside it, for an engine that
// hands the page the two apart (PageReplyChannel::carriesTextBeside): the text is then
// neither escaped here nor parsed again in the page. The reply's JSON holds null where the
// text belongs, and the page's resolver puts the text there: in the file's `base64` member
// when the reply has a file, else in `result`. Any other consumer takes
// joinedReplyScript() of it, the same reply as a plain script.
//
// Its form: kTextBesideTag, the JSON's length in 16 hexadecimal digits, the JSON, the text.
inline constexpr char kTextBesideTagText[] = "\0quorvel-text-beside\0";
inline constexpr std::string_view kTextBesideTag{kTextBesideTagText, sizeof kTextBesideTagText - 1};

// Room a reply with its text beside keeps free behind the text, for what an engine writes
// there (the origin and the frame of its message) without moving the text.
inline constexpr size_t kRoomBehindText = 1024;

// A success whose `result` is `text`, which must be valid UTF-8 (NUL bytes are characters).
std::string resultWithTextBeside(const std::string& requestId, std::string_view text);

// A success whose `file` has the members `fileMembers` (compact JSON, without braces) and
// then `base64`, the text that `writeText` appends (about `textSize` bytes of ASCII).
std::string fileWithTextBeside(const std::string& requestId, std::string_view fileMembers, size_t textSize,
                               const std::function<void(std::string& out)>& writeText);

// The JSON and the text of a reply of the form above, as views into `reply`; nothing for
// anything else. The JSON is also checked to be valid UTF-8 without NUL bytes.
struct TextBeside {
    std::string_view json;
    std::string_view text;
};
std::optional<TextBeside> textBesideOf(std::string_view reply);

// The reply script of the same reply: `reply` itself unless it is of the form above.
std::string joinedReplyScript(std::string reply);

// The JSON text of a reply script of the exact form the two functions above write, as a
// view into `script`; nothing for any other script. The text is also checked to be valid
// UTF-8 without NUL bytes (as the builders always write it), so an engine may hand it on
// as a string without checking it again.
std::optional<std::string_view> replyPayloadOf(std::string_view script);

}  // namespace quorvel::bridge
