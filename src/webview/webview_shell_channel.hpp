// Reloading the main window's page from the native side over the method channel
// "quorvel/webview_shell" (the application actions app.reload and app.hard-reload call it).
// The live web view of the main window fills the two reload slots once it has asked for its
// first page and clears them when it goes away; until then every reload request does nothing.
// The slots remember which web view filled them: Retry starts the new web view before the old
// one is gone, and the old one must not empty what the new one has just filled. The reload
// keys belong to each window's own key table (browser_ui/browser_keys.hpp), which reloads the
// page of the window they are pressed in.
#pragma once

#include <functional>
#include <optional>

#include "platform/method_channel.hpp"
#include "platform/task.hpp"

namespace quorvel::webview {

inline constexpr const char* kWebviewShellChannel = "quorvel/webview_shell";

// One per process, created in main and passed to whoever needs it.
class WebviewShellChannel {
public:
    using ReloadAction = std::function<Task<void>()>;

    explicit WebviewShellChannel(MethodChannelRegistry& channels) : channels_(channels) {}
    WebviewShellChannel(const WebviewShellChannel&) = delete;
    WebviewShellChannel& operator=(const WebviewShellChannel&) = delete;

    // Registers the channel handler; later calls do nothing.
    void install();
    bool installed() const { return installed_; }

    // Waits for the soft reload when a web view has filled the slot.
    Task<void> reload();
    // Waits for the hard reload, or the soft one when only that slot is filled.
    Task<void> hardReload();

    // Slot access for the web view. `owner` names the web view filling the slots; clearing
    // empties them only while they still hold what that same owner put there.
    void setHandlers(const void* owner, ReloadAction reload, ReloadAction hardReload);
    void clearHandlers(const void* owner);
    bool hasReloadHandler() const { return static_cast<bool>(reloadHandler_); }
    bool hasHardReloadHandler() const { return static_cast<bool>(hardReloadHandler_); }

private:
    Task<MethodReply> onMethodCall(MethodCall call);

    MethodChannelRegistry& channels_;
    bool installed_ = false;
    const void* owner_ = nullptr;
    ReloadAction reloadHandler_;
    ReloadAction hardReloadHandler_;
};

}  // namespace quorvel::webview
