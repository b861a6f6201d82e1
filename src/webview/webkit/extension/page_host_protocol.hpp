// The user messages between the program and its web process extension.
//
// Page message, from the extension for each QuorvelDesktopHost.postMessage call:
//   (top-level frame?, origin of the frame's document, the page's text as bytes)
// Page reply, the program's reply to one page message, of one of two types:
//   (the bridge reply's JSON text as bytes, origin the posting document must still have)
//   (the JSON text, a text that goes beside it to the page's resolver, as bytes, the origin)
// Permission note, from the extension (see kPermissionNoteName).
// Initialisation data of the extension: the origin whose top-level documents the program
// answers, as a string.
#pragma once

namespace quorvel::webview::page_host {

inline constexpr const char* kMessageName = "quorvel-page-message";
inline constexpr const char* kMessageType = "(bsay)";
inline constexpr const char* kReplyName = "quorvel-page-reply";
inline constexpr const char* kReplyType = "(ays)";
inline constexpr const char* kReplyWithTextType = "(ayays)";
// Permission note, from the extension when a script of a frame other than the top-level one
// calls a function that asks the user for a permission, just before the call:
//   (what it asks for: "notifications", "geolocation", "media" or "clipboard", origin of the
//    frame's document)
inline constexpr const char* kPermissionNoteName = "quorvel-permission-note";
inline constexpr const char* kPermissionNoteType = "(ss)";
// What a post that no program will answer throws, the code the page's API rejects with.
inline constexpr const char* kBridgeMissing = "quorvel_desktop_bridge_missing";

}  // namespace quorvel::webview::page_host
