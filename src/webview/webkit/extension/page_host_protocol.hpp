// The two user messages between the program and its web process extension.
//
// Page message, from the extension for each QuorvelDesktopHost.postMessage call:
//   (top-level frame?, origin of the frame's document, the page's text as bytes)
// Page reply, the program's reply to one page message:
//   (origin the posting document must still have, the bridge reply's JSON text as bytes)
#pragma once

namespace quorvel::webview::page_host {

inline constexpr const char* kMessageName = "quorvel-page-message";
inline constexpr const char* kMessageType = "(bsay)";
inline constexpr const char* kReplyName = "quorvel-page-reply";
inline constexpr const char* kReplyType = "(say)";

}  // namespace quorvel::webview::page_host
