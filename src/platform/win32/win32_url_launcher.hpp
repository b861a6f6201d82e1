// Opening addresses with the shell's execute call, in the application the user has for the
// address's scheme.
#pragma once

#include <string>

#include "platform/loop.hpp"
#include "platform/services.hpp"

namespace quorvel::win32 {

class Win32UrlLauncher final : public UrlLauncher {
public:
    explicit Win32UrlLauncher(Loop& loop) : loop_(loop) {}
    // False when no application is registered for the scheme, or when the scheme is a single
    // letter, which Windows reads as a drive ("c:\..." would run a local file). Throws
    // PlatformError with the Win32 error for any other failure.
    Task<bool> launch(std::string uri) override;

private:
    Loop& loop_;
};

}  // namespace quorvel::win32
