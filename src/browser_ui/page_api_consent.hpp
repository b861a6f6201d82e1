// The user's say over what the application's pages reach through the desktop API, asked over
// the main window.
//
// An address for another program that is no web or mail address (openExternalUrl) gets the
// question a link the page follows gets (outside_link_prompt.hpp), remembered per scheme.
//
// A folder the application named itself (as its workspace, in a stored session, as the root
// of one write) rather than one the user chose in the folder dialog is asked about:
//
//   Let this application use a folder?
//   http://127.0.0.1:8765 wants to read and change the files in this folder.
//   /home/ann/projects/notes                         (cut short in the middle when long)
//                                          [Deny] [Allow]
//
// Allow is remembered for the application's origin, and so is every folder chosen in the
// folder dialog: that folder and the folders inside it are not asked about again, also after
// a restart. Deny (and Escape) refuses this one request. One folder is asked about at a time:
// a request for the folder on screen waits for the same answer, one for another folder is
// refused at once, so a page cannot pile questions up.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge_state.hpp"
#include "browser_ui/outside_link_prompt.hpp"
#include "browser_ui/page_question.hpp"
#include "webview/user_decisions.hpp"

namespace quorvel {

// Widget names, for tests and for finding the parts from outside.
inline constexpr const char* kFolderPromptName = "folder-prompt";
inline constexpr const char* kFolderTitleName = "folder-title";
inline constexpr const char* kFolderMessageName = "folder-message";
inline constexpr const char* kFolderPathName = "folder-path";
inline constexpr const char* kFolderDenyName = "folder-deny";
inline constexpr const char* kFolderAllowName = "folder-allow";

inline constexpr int kFolderPromptMaxWidth = 560;

class PageApiConsent final : public bridge::UserConsent {
public:
    // `origin`: the application's, whose pages reach the bridge. `window`: the window its
    // questions show over (the main window), or null when none shows; the question is then
    // refused. `decisions` must outlive this.
    PageApiConsent(webview::UserDecisions& decisions, std::string origin, std::function<GtkWindow*()> window);
    ~PageApiConsent() override;
    PageApiConsent(const PageApiConsent&) = delete;
    PageApiConsent& operator=(const PageApiConsent&) = delete;

    Task<bool> mayUseFolder(std::string folder) override;
    void folderChosen(const std::string& folder) override;
    Task<bool> mayOpen(std::string uri, std::string scheme) override;

private:
    struct Asking;
    void ask(const std::string& folder);
    void answer(bool allowed);
    std::shared_ptr<PageQuestions> questions() const;

    webview::UserDecisions& decisions_;
    const std::string origin_;
    const std::function<GtkWindow*()> window_;
    std::unique_ptr<Asking> asking_;  // the folder on screen and who waits for it
    // The main window's outside-link questions, made when first needed.
    GtkOverlay* linkOverlay_ = nullptr;
    std::unique_ptr<OutsideLinkPrompts> links_;
};

}  // namespace quorvel
