// The request handlers, one per action (routes.cpp says which). Each answers every path it
// completes with exactly one reply through its RequestContext.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/request_context.hpp"
#include "platform/files.hpp"

namespace quorvel::bridge::handlers {

// The page's one file or folder dialog: taken while it is open, given back when the request
// ends however it ends. A page that asks for another meanwhile is answered `cancelled` at
// once, so that it cannot cover the desktop in dialogs.
class DialogTurn {
public:
    explicit DialogTurn(BridgeState& state) : state_(state.dialogOpen ? nullptr : &state) {
        if (state_) state_->dialogOpen = true;
    }
    ~DialogTurn() {
        if (state_) state_->dialogOpen = false;
    }
    DialogTurn(const DialogTurn&) = delete;
    DialogTurn& operator=(const DialogTurn&) = delete;
    // False when another dialog was open already.
    bool taken() const { return state_ != nullptr; }

private:
    BridgeState* state_;
};

Task<void> pickFiles(const RequestContext& request);
Task<void> pickDirectory(const RequestContext& request);
Task<void> setWorkspaceRoot(const RequestContext& request);
Task<void> writeFile(const RequestContext& request);
Task<void> readFile(const RequestContext& request);
Task<void> fileExists(const RequestContext& request);
Task<void> getWorkspaceRoot(const RequestContext& request);
Task<void> readWorkspaceSession(const RequestContext& request);
Task<void> persistWorkspaceSession(const RequestContext& request);
Task<void> openExternalUrl(const RequestContext& request);
Task<void> setAppBadge(const RequestContext& request);

}  // namespace quorvel::bridge::handlers

namespace quorvel::bridge {
// Turns a page-supplied workspace-relative path into an absolute path below the root
// (`rootOverride` when given, else the workspace root), or nothing when it cannot: no root,
// a path that starts with a separator, or one that contains "..". Where the system reads
// some names or roots otherwise (Windows: isPlainName, isOrdinaryRoot), a path with such a
// name or under such a root is refused as well.
std::optional<std::string> resolveRelativePath(const BridgeState& state, std::string_view path,
                                               std::optional<std::string_view> rootOverride = {});
// The same path as the root and the names below it, which the file operations open below
// the root without ever leaving it (platform/files.hpp).
std::optional<PathBeneath> resolveBeneath(const BridgeState& state, std::string_view path,
                                          std::optional<std::string_view> rootOverride = {});

// The folder `root` names, as the user's consent knows it: made absolute and canonical
// (symbolic links resolved as far as the folder exists, no "." or "..", no separator at the
// end, '/' between names), so that a link cannot pass for a folder the user chose.
std::string canonicalFolder(const std::string& root);

// Whether the page may use `root`, a folder it named itself: never a relative root or one of
// the system's pseudo folders; any other only with the user's consent, which may be asked for.
Task<bool> mayUseNamedRoot(DesktopHostBridge& bridge, const std::string& root);

}  // namespace quorvel::bridge
