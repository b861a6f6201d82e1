// What the web view host needs from a browser engine as a whole: the engine's version, the
// environment every view shares, a new view's controller, and what belongs to the process
// rather than to one page (remembered permissions, notifications, the page menu's own items).
// Each view is a Page (page.hpp); the main view's lifecycle is in web_view_controller.hpp.
// The WebKitGTK engine implements it (webkit/webkit_engine.hpp); tests script a fake.
//
// Failures the engine anticipates (a folder it cannot create, a view it cannot make) are
// thrown as PlatformError; anything else that escapes is a programming error.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/services.hpp"
#include "platform/task.hpp"
#include "webview/page_permissions.hpp"
#include "webview/subscription.hpp"
#include "webview/web_view_controller.hpp"

namespace quorvel::webview {

// How an engine should draw, as the program decided for the machine it runs on.
struct EngineOptions {
    // The machine renders in software (no GPU): compose pages without the GPU path, which
    // would run on the CPU as well and cost far more memory than plain drawing.
    bool preferSoftwareCompositing = false;
};

class WebViewEngine {
public:
    virtual ~WebViewEngine() = default;
    // The installed engine's version, or nothing when there is none.
    virtual Task<std::optional<std::string>> runtimeVersion() = 0;
    // Creates the environment every view of the process shares (profile, storage).
    virtual Task<void> createEnvironment() = 0;
    // A new, uninitialised controller.
    virtual std::unique_ptr<WebViewController> createController() = 0;
    // Raised when any view shows a notification: they go to the desktop, not to a window.
    virtual Subscription onNotification(std::function<void(std::shared_ptr<PageNotification>)> listener) = 0;
    // Where the engine reads remembered answers; it must outlive the engine's views.
    virtual void setPermissionMemory(const PermissionMemory* memory) = 0;
    // Adds an item to the end of the page's own context menu (not that of a link, an image, a
    // field or a selection) that activates the application's action `action` (its name without
    // "app.").
    virtual void addPageMenuItem(std::string label, std::string action) = 0;
};

}  // namespace quorvel::webview
