// The error domains and codes of WebKitGTK that mean something to the program, as plain
// values, so that the table of failure reasons needs no engine to be read or tested. The
// WebKit engine checks them against WebKit's own headers when it is compiled.
#pragma once

#include <string_view>

namespace quorvel::webview::webkit_errors {

// The names of the error quarks.
inline constexpr std::string_view kNetworkDomain = "WebKitNetworkError";
inline constexpr std::string_view kPolicyDomain = "WebKitPolicyError";
inline constexpr std::string_view kMediaDomain = "WebKitMediaError";

inline constexpr int kNetworkUnknownProtocol = 301;
inline constexpr int kNetworkCancelled = 302;
inline constexpr int kPolicyCannotShowUri = 101;
inline constexpr int kPolicyFrameLoadInterrupted = 102;  // a download, or another navigation
inline constexpr int kPolicyRestrictedPort = 103;
inline constexpr int kMediaWillHandleLoad = 204;  // the media player took over the load

}  // namespace quorvel::webview::webkit_errors
