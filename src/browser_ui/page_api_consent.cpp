/*
 * Answers a page's requests to use a folder or to open an address, from remembered decisions or
 * from a question over the window. A folder request suspends on a deferred answer listed in
 * asking_; ask() puts the question up, and answer() empties asking_ and resolves everyone listed.
 * Address requests go through link prompts built for the window's current overlay. With no overlay
 * to ask on, a folder question and mayOpen both end in a refusal.
 */
#include "browser_ui/page_api_consent.hpp"

#include <utility>

#include "browser_ui/widget_helpers.hpp"
#include "platform/i18n.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

struct PageApiConsent::Asking {
    std::string folder;
    std::vector<Deferred<bool>> waiting;
    AskedQuestion asked;
};

PageApiConsent::PageApiConsent(webview::UserDecisions& decisions, std::string origin,
                               std::function<GtkWindow*()> window)
    : decisions_(decisions), origin_(std::move(origin)), window_(std::move(window)) {}

PageApiConsent::~PageApiConsent() {
    if (!asking_) return;
    // Withdrawn first, because the question's callback holds `this`; the waiting coroutines are
    // then refused so that none stays suspended.
    asking_->asked.withdraw();
    for (const Deferred<bool>& waiter : asking_->waiting) waiter.resolve(false);
}

Task<bool> PageApiConsent::mayUseFolder(std::string folder) {
    if (decisions_.allowsFolder(origin_, folder)) co_return true;
    // With /a on screen, a request for /b ends here, while a second one for /a joins the waiters
    // below.
    if (asking_ && asking_->folder != folder) co_return false;
    Deferred<bool> answer;
    if (asking_) {
        asking_->waiting.push_back(answer);
    } else {
        asking_ = std::make_unique<Asking>();
        asking_->folder = folder;
        // Listed before ask(), which may answer before it returns (no window, say) and resolves
        // only the waiters it finds.
        asking_->waiting.push_back(answer);
        ask(folder);
    }
    co_return co_await answer;
}

void PageApiConsent::folderChosen(const std::string& folder) { decisions_.allowFolder(origin_, folder); }

Task<bool> PageApiConsent::mayOpen(std::string uri, std::string scheme) {
    GtkWindow* window = window_ ? window_() : nullptr;
    GtkOverlay* overlay = window ? questionPlaceOf(gtk_window_get_child(window)).overlay : nullptr;
    if (!overlay) co_return false;
    // The prompts are tied to one overlay, so a window with another overlay gets new ones. Their
    // launcher is null: the user is only asked here, and the opening is left to whoever awaits the
    // result.
    if (overlay != linkOverlay_) {
        links_ = std::make_unique<OutsideLinkPrompts>(overlay, decisions_, nullptr);
        linkOverlay_ = overlay;
    }
    Deferred<bool> answer;
    links_->decide({.url = std::move(uri), .scheme = std::move(scheme), .origin = origin_},
                   [answer](bool open) { answer.resolve(open); });
    co_return co_await answer;
}

std::shared_ptr<PageQuestions> PageApiConsent::questions() const {
    GtkWindow* window = window_ ? window_() : nullptr;
    const QuestionPlace place = window ? questionPlaceOf(gtk_window_get_child(window)) : QuestionPlace{};
    return place.overlay ? PageQuestions::of(place.overlay) : nullptr;
}

void PageApiConsent::ask(const std::string& folder) {
    const std::shared_ptr<PageQuestions> questions = this->questions();
    if (!questions) {
        answer(false);
        return;
    }
    const std::string message = formatted(_("%s wants to read and change the files in this folder."), origin_.c_str());
    AskedQuestion asked = questions->ask({
        .name = kFolderPromptName,
        .maxWidth = kFolderPromptMaxWidth,
        .title = _("Let this application use a folder?"),
        .titleName = kFolderTitleName,
        .items = {questionMessage(message,
                                  kFolderMessageName),  // The last names tell folders apart: the middle is cut short.
                  questionDetail(folder, kFolderPathName, PANGO_ELLIPSIZE_MIDDLE)},
        .buttons = {{"deny", _("Deny"), kFolderDenyName}, {"allow", _("Allow"), kFolderAllowName}},
        // The safe answer takes the focus: a key pressed for the page gives no folder away.
        .focusAnswer = "deny",
        .escapeAnswer = "deny",
        .answered = [this](std::string_view choice) { answer(choice == "allow"); },
    });
    // Answered already (the window is closing): asking_ is gone then.
    if (asking_) asking_->asked = std::move(asked);
}

void PageApiConsent::answer(bool allowed) {
    // Emptied before anyone is resolved, so a request made meanwhile starts a question of its own
    // instead of joining a finished one. A second answer finds nothing and returns.
    const std::unique_ptr<Asking> done = std::move(asking_);
    if (!done) return;
    if (allowed) decisions_.allowFolder(origin_, done->folder);
    for (const Deferred<bool>& waiter : done->waiting) waiter.resolve(allowed);
}

}  // namespace quorvel
