// The request handlers the dispatcher routes to. Each ends every path it can complete with
// exactly one reply through evalResolveDesktop.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/desktop_host_bridge.hpp"

namespace quorvel::bridge::handlers {

Task<void> handlePickFiles(DesktopHostBridge& bridge, std::string requestId, EvalJs evalJs);
Task<void> handlePickDirectory(DesktopHostBridge& bridge, std::string requestId, EvalJs evalJs);
Task<void> handleSetWorkspaceRoot(DesktopHostBridge& bridge, const Json& request,
                                  std::string requestId, EvalJs evalJs);
Task<void> handleWriteFile(DesktopHostBridge& bridge, const Json& request, std::string requestId,
                           EvalJs evalJs);
Task<void> handleReadFile(DesktopHostBridge& bridge, const Json& request, std::string requestId,
                          EvalJs evalJs);
Task<void> handleFileExists(DesktopHostBridge& bridge, const Json& request, std::string requestId,
                            EvalJs evalJs);
Task<void> handlePersistSession(DesktopHostBridge& bridge, const Json& request,
                                std::string requestId, EvalJs evalJs);
Task<void> handleOpenExternalUrl(DesktopHostBridge& bridge, const Json& request,
                                 std::string requestId, EvalJs evalJs);

// A member of the request, or nullptr when it is absent.
const Json* member(const Json& request, std::string_view name);

}  // namespace quorvel::bridge::handlers

namespace quorvel::bridge {
// Turns a page-supplied workspace-relative path into an absolute path below the root
// (`rootOverride` when given, else the workspace root), or nothing when it cannot: no root,
// a path that starts with a separator, or one that contains "..".
std::optional<std::string> resolveRelativePath(const BridgeState& state, std::string_view path,
                                               std::optional<std::string_view> rootOverride = {});
}  // namespace quorvel::bridge
