// What every request may reach: the loop, the desktop services, the state shared between
// requests, and the page's side of the conversation (running a reply script).
#pragma once

#include <chrono>
#include <deque>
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
    // A file or folder dialog of the page's is open: no second one is shown.
    bool dialogOpen = false;
    // When the page's recent launches of other programs were started, oldest first.
    std::deque<std::chrono::steady_clock::time_point> recentLaunches;
};

// The user's say over what the page reaches beyond itself. A folder the page names itself
// (as its workspace root, in a stored session, as the root of one write) is used only when
// the user chose it in the folder dialog or allowed it for the application before; otherwise
// the user is asked. Folders are given absolute and canonical (canonicalFolder()). An address
// for another program that is no web or mail address is asked about as a link the page
// follows is.
class UserConsent {
public:
    virtual ~UserConsent() = default;
    // Completes with true when the page may use `folder`: the user chose or allowed it (or a
    // folder around it) before, or allows it now.
    virtual Task<bool> mayUseFolder(std::string folder) = 0;
    // The user chose `folder` in the folder dialog: the page may use it from now on.
    virtual void folderChosen(const std::string& folder) = 0;
    // Completes with true when `uri` (its scheme `scheme`, lower case) may be handed to the
    // program the desktop opens it with: the user always allows the scheme for the
    // application, or allows this one now.
    virtual Task<bool> mayOpen(std::string uri, std::string scheme) = 0;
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
    // Null: every folder and address the page names is used without a question (the
    // headless driver, where the one typing the requests is the user).
    UserConsent* consent = nullptr;
    // The time, for limiting how often the page may launch other programs.
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
    BridgeState state{};
};

}  // namespace quorvel::bridge
