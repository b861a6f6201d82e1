// What every request may reach: the loop, the desktop services, the state shared between
// requests, and the page's side of the conversation (running a reply script).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "bridge/json_text.hpp"
#include "platform/facilities.hpp"
#include "platform/loop.hpp"
#include "platform/services.hpp"
#include "platform/task.hpp"

namespace quorvel::bridge {

// Runs a script in the current page; completes once it ran. Throws when it could not.
using EvalJs = std::function<Task<void>(std::string script)>;

// Reads an environment variable; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
inline EnvLookup processEnvironment() { return environmentValue; }

// State shared by every request for the life of the process. It starts empty at every
// start; nothing is read back from disk.
struct BridgeState {
    std::optional<std::string> workspaceRoot;
    std::optional<Json> workspaceSession;  // always an object when present
};

// Everything a request may touch: the loop, the desktop services and the shared state.
// A missing service (its registration failed at start-up) makes its requests fail.
struct DesktopHostBridge {
    Loop& loop;
    FolderDialog* folderDialog = nullptr;
    FileDialog* fileDialog = nullptr;
    UrlLauncher* urlLauncher = nullptr;
    EnvLookup env = processEnvironment();
    AppBadge* appBadge = nullptr;
    BridgeState state{};
};

}  // namespace quorvel::bridge
