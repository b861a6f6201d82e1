// The workspace root: setting it, reading it, choosing it with the folder dialog, and
// resolving page-supplied relative paths against it.
#include <algorithm>
#include <exception>

#include "bridge/handlers.hpp"

namespace quorvel::bridge {

namespace {
constexpr const char* kFolderDialogTitle = "Choose a folder for your project";

void toForwardSlashes(std::string& s) { std::replace(s.begin(), s.end(), '\\', '/'); }
}  // namespace

std::optional<std::string> resolveRelativePath(const BridgeState& state, std::string_view path,
                                               std::optional<std::string_view> rootOverride) {
    std::string_view root;
    if (rootOverride) {
        root = *rootOverride;
    } else if (state.workspaceRoot) {
        root = *state.workspaceRoot;
    }
    if (root.empty()) return std::nullopt;

    std::string p(path);
    toForwardSlashes(p);
    if (!p.empty() && p.front() == '/') return std::nullopt;
    if (p.find("..") != std::string::npos) return std::nullopt;

    std::string out(root);
    toForwardSlashes(out);
    out += '/';
    bool first = true;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        if (end > start) {
            if (!first) out += '/';
            out.append(p, start, end - start);
            first = false;
        }
        start = end + 1;
    }
    return out;
}

namespace handlers {

Task<void> handleSetWorkspaceRoot(DesktopHostBridge& bridge, const Json& request,
                                  std::string requestId, EvalJs evalJs) {
    const Json* rootPath = member(request, "rootPath");
    if (rootPath && rootPath->is_string() && !rootPath->get_ref<const std::string&>().empty()) {
        bridge.state.workspaceRoot = rootPath->get<std::string>();
        co_await replyResult(requestId, evalJs, true);
    } else {
        co_await replyError(requestId, evalJs, "invalid_root_path");
    }
}

Task<void> handlePickDirectory(DesktopHostBridge& bridge, std::string requestId, EvalJs evalJs) {
    std::optional<std::string> chosen;
    std::optional<std::string> error;
    try {
        if (!bridge.folderDialog) throw std::runtime_error("no folder dialog is available");
        chosen = co_await bridge.folderDialog->chooseFolder(kFolderDialogTitle);
    } catch (const PlatformError& e) {
        error = "directory_picker_platform_" + e.code();
    } catch (const std::exception&) {
        error = "directory_picker_failed";
    }
    if (error) {
        co_await replyError(requestId, evalJs, *error);
    } else if (!chosen || chosen->empty()) {
        co_await replyCancelled(requestId, evalJs);
    } else {
        bridge.state.workspaceRoot = *chosen;
        co_await replyResult(requestId, evalJs, *chosen);
    }
}

}  // namespace handlers
}  // namespace quorvel::bridge
