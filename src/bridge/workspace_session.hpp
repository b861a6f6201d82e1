// Where the workspace session is kept on disk.
#pragma once

#include <string>

#include "bridge/bridge_state.hpp"

namespace quorvel::bridge {

// The session file: the value of HOME, else of USERPROFILE, else "." (only an unset
// variable is skipped; an empty one is used as it is), then
// "/.quorvel/desktop-workspace-session.json".
std::string sessionStorePath(const EnvLookup& env);

}  // namespace quorvel::bridge
