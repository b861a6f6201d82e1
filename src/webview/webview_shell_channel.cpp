/*
 * Routes reload requests, from the method channel or from direct calls, to the slots the current
 * owner has filled. With both slots empty a request finishes without doing anything.
 */
#include "webview/webview_shell_channel.hpp"

namespace quorvel::webview {

void WebviewShellChannel::install() {
    if (installed_) return;
    installed_ = true;
    // The handler holds a bare this, so this object must outlive any call the registry makes to
    // it.
    channels_.setHandler(kWebviewShellChannel, [this](MethodCall call) { return onMethodCall(std::move(call)); });
}

Task<void> WebviewShellChannel::reload() {
    // A copy: the slot may be cleared or refilled while the reload is under way.
    ReloadAction action = reloadHandler_;
    if (action) co_await action();
}

Task<void> WebviewShellChannel::hardReload() {
    ReloadAction action = hardReloadHandler_ ? hardReloadHandler_ : reloadHandler_;
    if (action) co_await action();
}

void WebviewShellChannel::setHandlers(const void* owner, ReloadAction reload, ReloadAction hardReload) {
    owner_ = owner;
    reloadHandler_ = std::move(reload);
    hardReloadHandler_ = std::move(hardReload);
}

void WebviewShellChannel::clearHandlers(const void* owner) {
    if (owner != owner_) return;
    owner_ = nullptr;
    reloadHandler_ = nullptr;
    hardReloadHandler_ = nullptr;
}

Task<MethodReply> WebviewShellChannel::onMethodCall(MethodCall call) {
    if (call.method == "reload") {
        co_await reload();
    } else if (call.method == "hardReload") {
        co_await hardReload();
    }
    // Reached only once the awaited reload has finished; an unknown method gets the same empty
    // reply.
    co_return MethodReply::none();
}

}  // namespace quorvel::webview
