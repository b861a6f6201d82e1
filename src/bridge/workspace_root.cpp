// The workspace root: setting it, reading it, choosing it with the folder dialog, and
// resolving page-supplied relative paths against it.
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "bridge/handlers.hpp"
#include "platform/files.hpp"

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
    // A root the system does not read as an ordinary path would not keep names plain.
    if (root.empty() || !isOrdinaryRoot(root)) return std::nullopt;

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
            // A name the system reads as something else (a device, a stream, another name)
            // would not be a file under the root.
            if (!isPlainName(std::string_view(p).substr(start, end - start))) return std::nullopt;
            if (!first) out += '/';
            out.append(p, start, end - start);
            first = false;
        }
        start = end + 1;
    }
    return out;
}

namespace handlers {

namespace {

Task<void> chooseFolder(DesktopHostBridge& bridge, std::optional<std::string>& chosen) {
    if (!bridge.folderDialog) throw std::runtime_error("no folder dialog is available");
    chosen = co_await bridge.folderDialog->chooseFolder(kFolderDialogTitle);
}

// The error code of a folder dialog that failed; call it inside a catch block. A failure
// that is no std::exception is not the dialog's and goes on.
std::string folderDialogFailure() {
    try {
        throw;
    } catch (const PlatformError& e) {
        return "directory_picker_platform_" + e.code();
    } catch (const std::exception&) {
        return "directory_picker_failed";
    }
}

}  // namespace

Task<void> setWorkspaceRoot(const RequestContext& request) {
    const Json* rootPath = request.member("rootPath");
    if (rootPath && rootPath->is_string() && !rootPath->get_ref<const std::string&>().empty()) {
        request.bridge.state.workspaceRoot = rootPath->get<std::string>();
        co_await request.result(true);
    } else {
        co_await request.error("invalid_root_path");
    }
}

Task<void> getWorkspaceRoot(const RequestContext& request) {
    const auto& root = request.bridge.state.workspaceRoot;
    return request.result(root ? Json(*root) : Json());
}

Task<void> pickDirectory(const RequestContext& request) {
    // Only the dialog is guarded: once it has answered, a failed delivery ends the request.
    std::optional<std::string> chosen;
    if (!co_await request.guard(chooseFolder(request.bridge, chosen), folderDialogFailure)) co_return;
    if (!chosen || chosen->empty()) {
        co_await request.cancelled();
    } else {
        request.bridge.state.workspaceRoot = *chosen;
        co_await request.result(*chosen);
    }
}

}  // namespace handlers
}  // namespace quorvel::bridge
