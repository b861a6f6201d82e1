/*
 * Answers pages' permission requests, from a remembered decision where there is one and otherwise
 * by asking the user. request() queues what is not yet decided, askNext() asks about the front of
 * waiting_, and answer() settles that one along with others its answer covers, then goes back to
 * askNext(). The request being asked about stays at the front of waiting_ until its answer comes,
 * so the queue is never empty while a question is open.
 */
#include "browser_ui/permission_prompt.hpp"

#include <string>

#include "platform/i18n.hpp"
#include "webview/permission_kinds.hpp"

namespace quorvel {

namespace {

using webview::PermissionKind;
using webview::PermissionRequest;

// More waiting requests than anyone answers: a page asking in a loop is refused beyond it.
constexpr size_t kMostWaiting = 16;

// Origins are compared as optionals, so two requests of one kind that both lack an origin count as
// the same.
bool asksTheSame(const PermissionRequest& a, const PermissionRequest& b) {
    return a.kind() == b.kind() && a.origin() == b.origin();
}

// Whether the answer to `request` is kept: it needs an origin and a kind that is remembered.
bool remembered(const PermissionRequest& request) {
    return request.origin() && webview::isRememberedKind(request.kind());
}

}  // namespace

// `asker` is put into the message as it is given. A kind the switch does not name falls through to
// the general wording at the end.
PermissionWording permissionWording(PermissionKind kind, const std::string& asker) {
    // Whole sentences, so that a translation can place the asking site where its language wants it.
    const char* a = asker.c_str();
    switch (kind) {
        case PermissionKind::Notifications:
            return {_("Show notifications?"), formatted(_("%s wants to show notifications."), a)};
        case PermissionKind::Geolocation:
            return {_("Know your location?"), formatted(_("%s wants to know your location."), a)};
        case PermissionKind::Camera: return {_("Use your camera?"), formatted(_("%s wants to use your camera."), a)};
        case PermissionKind::Microphone:
            return {_("Use your microphone?"), formatted(_("%s wants to use your microphone."), a)};
        case PermissionKind::CameraAndMicrophone:
            return {_("Use your camera and microphone?"),
                    formatted(_("%s wants to use your camera and microphone."), a)};
        case PermissionKind::ScreenSharing:
            return {_("Share your screen?"), formatted(_("%s wants to see your screen."), a)};
        case PermissionKind::ClipboardRead:
            return {_("See your clipboard?"),
                    formatted(_("%s wants to see text and images you copied to the clipboard."), a)};
        case PermissionKind::ProtectedMedia:
            return {_("Play protected content?"), formatted(_("%s wants to play protected media."), a)};
        case PermissionKind::StorageAccess:
            return {_("Use its cookies here?"),
                    formatted(_("%s wants to use its cookies and site data on this page."), a)};
    }
    return {_("Allow?"), formatted(_("%s wants to do something that needs your permission."), a)};
}

PermissionPrompts::PermissionPrompts(GtkOverlay* overlay, webview::UserDecisions& decisions)
    : questions_(PageQuestions::of(overlay)), decisions_(decisions) {}

PermissionPrompts::~PermissionPrompts() {
    // Withdrawn first, so the question's callback, which holds a bare this, cannot run any more.
    // The request it was about is still in waiting_ and is denied with the rest.
    asked_.withdraw();
    for (const auto& request : waiting_) request->deny();
}

void PermissionPrompts::request(std::shared_ptr<PermissionRequest> request) {
    if (request->origin()) {
        // A stored answer settles the request without a card. A request without an origin has
        // nothing to look it up by and goes on to be asked.
        if (std::optional<bool> known = decisions_.permission(*request->origin(), request->kind())) {
            *known ? request->allow() : request->deny();
            return;
        }
    }
    // The limit counts the request being asked about too: with 16 in the queue, the next is denied
    // without a question.
    if (questions_.expired() || waiting_.size() >= kMostWaiting) {
        request->deny();
        return;
    }
    waiting_.push_back(std::move(request));
    // Just the request that finds the queue empty starts a question. One that comes while a card
    // is up makes the size 2 or more and is left for answer() to reach.
    if (waiting_.size() == 1) askNext();
}

void PermissionPrompts::askNext() {
    if (waiting_.empty()) return;
    const std::shared_ptr<PageQuestions> questions = questions_.lock();
    if (!questions) {
        // The queue is emptied before the denials, so code they run does not meet requests that
        // are already being answered.
        for (const auto& request : std::exchange(waiting_, {})) request->deny();
        return;
    }
    const PermissionRequest& request = *waiting_.front();
    const PermissionWording wording = permissionWording(request.kind(), request.origin().value_or(_("This page")));
    // It waits by default, so it takes its turn behind other prompts' questions in the same
    // window. If the window's questions are already closed, answer() runs inside this call.
    asked_ = questions->ask({
        .name = kPermissionPromptName,
        .maxWidth = kPermissionPromptMaxWidth,
        .title = wording.title,
        .titleName = kPermissionTitleName,
        .items = {questionMessage(wording.message, kPermissionMessageName)},
        .buttons = {{"block", _("Block"), kPermissionBlockName}, {"allow", _("Allow"), kPermissionAllowName}},
        // The safe answer takes the focus: a key pressed for the page allows nothing.
        .focusAnswer = "block",
        // Closing the dialog is no answer to keep: the page may ask again another time.
        .escapeAnswer = "close",
        .answered = [this](std::string_view choice) { answer(choice); },
    });
}

void PermissionPrompts::answer(std::string_view choice) {
    if (waiting_.empty()) return;
    const std::shared_ptr<PermissionRequest> asked = waiting_.front();
    waiting_.pop_front();

    // "block" and "close" both deny, and differ in what is kept: "block" is stored for a request
    // that can be remembered, "close" is not. So closing the card with three equal camera requests
    // queued denies all three, and a fourth asked later gets a card again.
    const bool allowed = choice == "allow";
    if (choice != "close" && remembered(*asked))
        decisions_.rememberPermission(*asked->origin(), asked->kind(), allowed);
    // The same question waiting behind it is answered with it, remembered or not.
    std::erase_if(waiting_, [&](const std::shared_ptr<PermissionRequest>& other) {
        if (!asksTheSame(*other, *asked)) return false;
        allowed ? other->allow() : other->deny();
        return true;
    });
    allowed ? asked->allow() : asked->deny();
    // What was remembered may answer others that wait.
    std::erase_if(waiting_, [&](const std::shared_ptr<PermissionRequest>& other) {
        std::optional<bool> known =
            other->origin() ? decisions_.permission(*other->origin(), other->kind()) : std::nullopt;
        // Without an origin or a stored answer it keeps its place in the queue.
        if (!known) return false;
        *known ? other->allow() : other->deny();
        return true;
    });
    // Asks about the next one left, or does nothing when the queue is empty.
    askNext();
}

// The handler gets `decisions` as a bare pointer, so it must outlive the action, which the
// application holds. The page menu's item refers to the action by its name.
void installForgetPermissions(GtkApplication* app, webview::WebViewEngine& engine, webview::UserDecisions& decisions) {
    g_autoptr(GSimpleAction) action = g_simple_action_new(kForgetPermissionsAction, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                         static_cast<webview::UserDecisions*>(data)->forgetPermissions();
                     }),
                     &decisions);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    engine.addPageMenuItem(_("Forget Site Permissions"), kForgetPermissionsAction);
}

}  // namespace quorvel
