// The workspace root: setting it, reading it, choosing it with the folder dialog, and
// resolving page-supplied relative paths against it.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "bridge/handlers.hpp"
#include "platform/files.hpp"

namespace quorvel::bridge {

namespace {
constexpr const char* kFolderDialogTitle = "Choose a folder for your project";

void toForwardSlashes(std::string& s) { std::replace(s.begin(), s.end(), '\\', '/'); }
}  // namespace

std::optional<PathBeneath> resolveBeneath(const BridgeState& state, std::string_view path,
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

    PathBeneath out{std::string(root), {}};
    toForwardSlashes(out.root);
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        if (end > start) {
            // A name the system reads as something else (a device, a stream, another name)
            // would not be a file under the root.
            if (!isPlainName(std::string_view(p).substr(start, end - start))) return std::nullopt;
            if (!out.relative.empty()) out.relative += '/';
            out.relative.append(p, start, end - start);
        }
        start = end + 1;
    }
    return out;
}

std::optional<std::string> resolveRelativePath(const BridgeState& state, std::string_view path,
                                               std::optional<std::string_view> rootOverride) {
    std::optional<PathBeneath> beneath = resolveBeneath(state, path, rootOverride);
    if (!beneath) return std::nullopt;
    return beneath->root + "/" + beneath->relative;
}

namespace {

namespace fs = std::filesystem;

// Through UTF-8 explicitly: a narrow path would be read in the Windows code page.
fs::path pathOf(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string folderText(const fs::path& folder) {
    const std::u8string text = folder.generic_u8string();
    std::string out(text.begin(), text.end());
    while (out.size() > 1 && out.back() == '/' && out[out.size() - 2] != ':') out.pop_back();
    return out;
}

// `root` without "." and ".." and doubled separators, links not looked at.
std::string lexicalFolder(const std::string& root) { return folderText(pathOf(root).lexically_normal()); }

}  // namespace

std::string canonicalFolder(const std::string& root) {
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(pathOf(root), error);
    return error ? lexicalFolder(root) : folderText(folder);
}

Task<bool> mayUseNamedRoot(DesktopHostBridge& bridge, const std::string& root) {
    if (!isAbsoluteRoot(root) || !isOrdinaryRoot(root)) co_return false;
    // Both as named and as reached: a link to /proc is refused like /proc itself, and so is a
    // path through /proc to elsewhere ("/proc/self/root/etc").
    const std::string folder = canonicalFolder(root);
    if (isSystemPseudoFolder(folder) || isSystemPseudoFolder(lexicalFolder(root))) co_return false;
    if (!bridge.consent) co_return true;
    co_return co_await bridge.consent->mayUseFolder(folder);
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
    if (!rootPath || !rootPath->is_string() || rootPath->get_ref<const std::string&>().empty()) {
        co_await request.error("invalid_root_path");
        co_return;
    }
    // The request outlives its handler, so the text may be read where it is after the question.
    const std::string& root = rootPath->get_ref<const std::string&>();
    if (!co_await mayUseNamedRoot(request.bridge, root)) {
        co_await request.error("invalid_root_path");
        co_return;
    }
    request.bridge.state.workspaceRoot = root;
    co_await request.result(true);
}

Task<void> getWorkspaceRoot(const RequestContext& request) {
    const auto& root = request.bridge.state.workspaceRoot;
    return request.result(root ? Json(*root) : Json());
}

Task<void> pickDirectory(const RequestContext& request) {
    const DialogTurn turn(request.bridge.state);
    if (!turn.taken()) {
        co_await request.cancelled();
        co_return;
    }
    // Only the dialog is guarded: once it has answered, a failed delivery ends the request.
    std::optional<std::string> chosen;
    if (!co_await request.guard(chooseFolder(request.bridge, chosen), folderDialogFailure)) co_return;
    if (!chosen || chosen->empty()) {
        co_await request.cancelled();
    } else {
        if (request.bridge.consent) request.bridge.consent->folderChosen(canonicalFolder(*chosen));
        request.bridge.state.workspaceRoot = *chosen;
        co_await request.result(*chosen);
    }
}

}  // namespace handlers
}  // namespace quorvel::bridge
