// Opening an address with the application the system has registered for its scheme.
#pragma once

#include <string>
#include <vector>

#include "platform/services.hpp"

namespace quorvel::gtk {

// Launches through GIO's default handler for the address (the desktop portal inside a
// sandbox). Completes with:
//   true   the handler was started;
//   false  the system has nothing to open it with (no application registered for the scheme
//          or file type: G_IO_ERROR_NOT_SUPPORTED), or the user dismissed the portal's
//          choice (G_IO_ERROR_CANCELLED);
// and throws PlatformError (the GError's code) for every other error, such as a handler
// that could not be started or a portal that could not be reached.
//
// `withheld` names environment variables the program set for itself (how it draws): an
// application it starts gets the user's environment without them.
class GioUrlLauncher final : public UrlLauncher {
public:
    explicit GioUrlLauncher(std::vector<std::string> withheld = {}) : withheld_(std::move(withheld)) {}
    Task<bool> launch(std::string uri) override;

private:
    std::vector<std::string> withheld_;
};

}  // namespace quorvel::gtk
