// The parameters of the program's reply to one page message (page_host_protocol.hpp), made
// from a bridge reply without copying its text.
#pragma once

#include <glib.h>

#include <string>

namespace quorvel::webview {

// The reply parameters for a bridge reply `script`, a floating value of type
// page_host::kReplyType or, when its large text travels beside the JSON (bridge::textBesideOf),
// page_host::kReplyWithTextType; null, with `script` left alone, when it is neither form or
// `origin` cannot be a GVariant string. Otherwise `script` is consumed: the value is
// serialised in its buffer, so that WebKit copies it into its message once, where a value
// built from parts would first be serialised into a new buffer of the reply's size.
GVariant* replyParameters(std::string& script, const std::string& origin);

}  // namespace quorvel::webview
