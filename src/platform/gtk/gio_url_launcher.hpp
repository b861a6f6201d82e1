// Opening an address with the application the system has registered for its scheme.
#pragma once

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
class GioUrlLauncher final : public UrlLauncher {
public:
    Task<bool> launch(std::string uri) override;
};

}  // namespace quorvel::gtk
