// The page bootstrap script, embedded in the program at build time from bootstrap.js.
#pragma once

#include <string_view>

namespace quorvel::webview {

// The full text of the script that installs window.quorvelDesktop in a document. The web
// view host registers it to run in every new document before the page's own scripts.
std::string_view bootstrapScript();

}  // namespace quorvel::webview
