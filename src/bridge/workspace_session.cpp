// The workspace session: a JSON object of the page's making, kept in memory and in a file
// in the home folder. The file is only written and deleted, never read back: every run
// starts without a session.
#include "bridge/workspace_session.hpp"

#include "bridge/file_replace.hpp"
#include "bridge/handlers.hpp"
#include "platform/files.hpp"

namespace quorvel::bridge {

std::string sessionStorePath(const EnvLookup& env) {
    std::optional<std::string> home = env("HOME");
    if (!home) home = env("USERPROFILE");
    if (!home) home = ".";
    return *home + "/.quorvel/desktop-workspace-session.json";
}

namespace {

// Stores `session` (an object) or, given nothing, clears it; updates the shared state.
Task<void> persistSessionJson(DesktopHostBridge& bridge, std::optional<Json> session) {
    const std::string path = sessionStorePath(bridge.env);
    if (!session) {
        // Cleared in memory first, whatever becomes of the file.
        bridge.state.workspaceRoot.reset();
        bridge.state.workspaceSession.reset();
        auto remove = [path] { removeFileIfPresent(path); };
        co_await onWorker(bridge.loop, std::move(remove));
        co_return;
    }
    // Only this task owns `session`, so the worker may encode it where it is.
    const Json& stored = *session;
    auto write = [path, &stored] {
        const std::string text = stored.dump();
        createParentFolders(path);
        replaceFileContent(path, text);
    };
    co_await onWorker(bridge.loop, std::move(write));

    bridge.state.workspaceSession = std::move(session);
    const Json& kept = *bridge.state.workspaceSession;
    if (auto it = kept.find("rootPath");
        it != kept.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
        bridge.state.workspaceRoot = it->get<std::string>();
    }
}

// Stores a copy of `session` (an object) or, given nothing, clears the session; then
// answers true.
Task<void> persistAndReply(const RequestContext& request, const Json* session) {
    std::optional<Json> copy;
    if (session) copy = *session;
    co_await persistSessionJson(request.bridge, std::move(copy));
    co_await request.result(true);
}

}  // namespace

namespace handlers {

Task<void> readWorkspaceSession(const RequestContext& request) {
    const auto& session = request.bridge.state.workspaceSession;
    return request.result(session ? *session : Json());
}

Task<void> persistWorkspaceSession(const RequestContext& request) {
    const Json* session = request.member("session");
    const bool storing = session && !session->is_null();
    // Copying and encoding a value recurse, so a session nested deeper than any real one
    // is refused before anything is touched.
    if (storing && (!session->is_object() || deeperThan(*session, kMaxJsonDepth))) {
        co_await request.error("invalid_session_payload");
        co_return;
    }
    // A stored session's root becomes the workspace root: a folder the page names.
    if (storing) {
        if (auto root = session->find("rootPath");
            root != session->end() && root->is_string() && !root->get_ref<const std::string&>().empty() &&
            !co_await mayUseNamedRoot(request.bridge, root->get<std::string>())) {
            co_await request.error("invalid_root_path");
            co_return;
        }
    }
    co_await request.guard(persistAndReply(request, storing ? session : nullptr), "persist_session_failed");
}

}  // namespace handlers
}  // namespace quorvel::bridge
