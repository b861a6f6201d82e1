// Asking the user when a page wants a permission, as a Material dialog over the window:
//
//   Show notifications?
//   http://127.0.0.1:8765 wants to show notifications.
//                                          [Block] [Allow]
//
// Allow and Block are remembered for the asking origin and the kind of permission, and answer
// that origin's later requests of the kind without a question, until the user forgets them
// (forgetPermissions). Closing the dialog (Escape) blocks this one request and remembers
// nothing. Screen sharing, and a page without an origin of its own ("This page"), are asked
// every time. Requests that come while a dialog shows wait their turn (at most 16 of them);
// one asking the same as the dialog on screen gets its answer.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "browser_ui/page_question.hpp"
#include "webview/user_decisions.hpp"
#include "webview/web_view_engine.hpp"

namespace quorvel {

// Widget names, for tests and for finding the parts from outside.
inline constexpr const char* kPermissionPromptName = "permission-prompt";
inline constexpr const char* kPermissionTitleName = "permission-title";
inline constexpr const char* kPermissionMessageName = "permission-message";
inline constexpr const char* kPermissionBlockName = "permission-block";
inline constexpr const char* kPermissionAllowName = "permission-allow";

inline constexpr int kPermissionPromptMaxWidth = 480;

// The application action that forgets every permission answer ("app.forget-permissions"),
// also offered at the end of every page's context menu as "Forget Site Permissions".
inline constexpr const char* kForgetPermissionsAction = "forget-permissions";
void installForgetPermissions(GtkApplication* app, webview::WebViewEngine& engine, webview::UserDecisions& decisions);

// The dialog's headline and its sentence for a request of `kind` from `asker`.
struct PermissionWording {
    std::string title;
    std::string message;
};
PermissionWording permissionWording(webview::PermissionKind kind, const std::string& asker);

class PermissionPrompts {
public:
    // Dialogs are laid on `overlay` (the window's outermost one). `decisions` must outlive this.
    PermissionPrompts(GtkOverlay* overlay, webview::UserDecisions& decisions);
    // Takes an open dialog away; the requests still waiting are refused.
    ~PermissionPrompts();
    PermissionPrompts(const PermissionPrompts&) = delete;
    PermissionPrompts& operator=(const PermissionPrompts&) = delete;

    void request(std::shared_ptr<webview::PermissionRequest> request);

    // The dialog on screen, or null.
    GtkWidget* prompt() const { return asked_.card(); }

private:
    void askNext();
    void answer(std::string_view choice);

    std::weak_ptr<PageQuestions> questions_;  // the window's; closed when it goes
    webview::UserDecisions& decisions_;
    AskedQuestion asked_;                                              // the first one waiting
    std::deque<std::shared_ptr<webview::PermissionRequest>> waiting_;  // the first one is asked
};

}  // namespace quorvel
