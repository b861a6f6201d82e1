// Asking the user before a page hands a link to another program (mailto:, tel:, an
// application's own scheme), as a Material dialog over the window:
//
//   Open mailto link?
//   http://127.0.0.1:8765 wants to open this link with Thunderbird.
//   mailto:someone@example.com                       (small, cut short when long)
//   [ ] Always allow http://127.0.0.1:8765 to open mailto links
//                                      [Cancel] [Open]
//
// A web link the user clicked, and a scheme the user always allows for the asking origin,
// open without a question. A page without an origin of its own (a sandboxed frame, a data:
// document) is "This page" and cannot be allowed always.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "browser_ui/page_question.hpp"
#include "platform/services.hpp"
#include "webview/outside_links.hpp"
#include "webview/user_decisions.hpp"

namespace quorvel {

// Widget names, for tests and for finding the parts from outside.
inline constexpr const char* kOutsideLinkPromptName = "outside-link-prompt";
inline constexpr const char* kOutsideLinkTitleName = "outside-link-title";
inline constexpr const char* kOutsideLinkMessageName = "outside-link-message";
inline constexpr const char* kOutsideLinkAddressName = "outside-link-address";
inline constexpr const char* kOutsideLinkAlwaysName = "outside-link-always";
inline constexpr const char* kOutsideLinkCancelName = "outside-link-cancel";
inline constexpr const char* kOutsideLinkOpenName = "outside-link-open";

inline constexpr int kOutsideLinkPromptMaxWidth = 560;

class OutsideLinkPrompts {
public:
    // Prompts are laid on `overlay` (the window's outermost overlay, so that they cover the
    // whole window). `decisions` and `launcher` must outlive this; a null launcher opens
    // nothing.
    OutsideLinkPrompts(GtkOverlay* overlay, webview::UserDecisions& decisions, UrlLauncher* launcher);
    // Takes an open prompt away.
    ~OutsideLinkPrompts();
    OutsideLinkPrompts(const OutsideLinkPrompts&) = delete;
    OutsideLinkPrompts& operator=(const OutsideLinkPrompts&) = delete;

    // Opens the link, asks first, or drops it: while the window shows a question, a request
    // that would need one is dropped, so a page cannot queue questions faster than the user
    // answers.
    void request(const webview::OutsideLink& link);
    // The same question without opening anything: `decided` hears whether the user opens
    // the link (true at once for a scheme always allowed; false when it is dropped).
    void decide(const webview::OutsideLink& link, std::function<void(bool open)> decided);

    // The prompt on screen, or null.
    GtkWidget* prompt() const { return asked_.card(); }

private:
    void ask(const webview::OutsideLink& link, std::function<void(bool open)> decided);

    std::weak_ptr<PageQuestions> questions_;  // the window's; closed when it goes
    webview::UserDecisions& decisions_;
    UrlLauncher* launcher_;
    AskedQuestion asked_;
};

}  // namespace quorvel
