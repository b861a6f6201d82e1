// The request handlers, one per action (routes.cpp says which). Each answers every path it
// completes with exactly one reply through its RequestContext.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/request_context.hpp"

namespace quorvel::bridge::handlers {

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
}  // namespace quorvel::bridge
