#include "browser_ui/permission_prompt.hpp"

#include <string>

#include "browser_ui/widget_helpers.hpp"
#include "theme/material_theme.hpp"
#include "webview/permission_kinds.hpp"

namespace quorvel {

namespace {

using webview::PermissionKind;
using webview::PermissionRequest;

// More waiting requests than anyone answers: a page asking in a loop is refused beyond it.
constexpr size_t kMostWaiting = 16;

bool asksTheSame(const PermissionRequest& a, const PermissionRequest& b) {
    return a.kind() == b.kind() && a.origin() == b.origin();
}

// Whether the answer to `request` is kept: it needs an origin and a kind that is remembered.
bool remembered(const PermissionRequest& request) {
    return request.origin() && webview::isRememberedKind(request.kind());
}

}  // namespace

PermissionWording permissionWording(PermissionKind kind, const std::string& asker) {
    auto wants = [&asker](const std::string& what) { return asker + " wants to " + what + "."; };
    switch (kind) {
        case PermissionKind::Notifications: return {"Show notifications?", wants("show notifications")};
        case PermissionKind::Geolocation: return {"Know your location?", wants("know your location")};
        case PermissionKind::Camera: return {"Use your camera?", wants("use your camera")};
        case PermissionKind::Microphone: return {"Use your microphone?", wants("use your microphone")};
        case PermissionKind::CameraAndMicrophone:
            return {"Use your camera and microphone?", wants("use your camera and microphone")};
        case PermissionKind::ScreenSharing: return {"Share your screen?", wants("see your screen")};
        case PermissionKind::ClipboardRead:
            return {"See your clipboard?", wants("see text and images you copied to the clipboard")};
        case PermissionKind::ProtectedMedia: return {"Play protected content?", wants("play protected media")};
        case PermissionKind::StorageAccess:
            return {"Use its cookies here?", wants("use its cookies and site data on this page")};
    }
    return {"Allow?", wants("do something that needs your permission")};
}

PermissionPrompts::PermissionPrompts(GtkOverlay* overlay, webview::UserDecisions& decisions)
    : overlay_(overlay), decisions_(decisions) {
    g_object_add_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));
}

PermissionPrompts::~PermissionPrompts() {
    removePrompt();
    if (overlay_) g_object_remove_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));
    for (const auto& request : waiting_) request->deny();
}

void PermissionPrompts::request(std::shared_ptr<PermissionRequest> request) {
    if (request->origin()) {
        if (std::optional<bool> known = decisions_.permission(*request->origin(), request->kind())) {
            *known ? request->allow() : request->deny();
            return;
        }
    }
    if (!overlay_ || waiting_.size() >= kMostWaiting) {
        request->deny();
        return;
    }
    waiting_.push_back(std::move(request));
    if (!prompt_) showNext();
}

void PermissionPrompts::showNext() {
    if (waiting_.empty() || !overlay_) return;
    const PermissionRequest& request = *waiting_.front();
    const PermissionWording wording = permissionWording(request.kind(), request.origin().value_or("This page"));

    const ModalCard modal = buildModalCard(kPermissionPromptMaxWidth, theme::kDialogClass);
    prompt_ = namedWidget(modal.root, kPermissionPromptName);
    g_object_add_weak_pointer(G_OBJECT(prompt_), reinterpret_cast<gpointer*>(&prompt_));

    GtkWidget* title = namedWidget(wrappedLabel(wording.title, theme::kHeadlineSmallClass), kPermissionTitleName);
    GtkWidget* body = namedWidget(wrappedLabel(wording.message, theme::kBodyMediumClass), kPermissionMessageName);
    gtk_widget_set_margin_top(body, 16);
    GtkWidget* block = actionButton("Block", kPermissionBlockName, "prompt.block");
    GtkWidget* allow = actionButton("Allow", kPermissionAllowName, "prompt.allow");
    gtk_box_append(GTK_BOX(modal.column), title);
    gtk_box_append(GTK_BOX(modal.column), body);
    addModalCardButtons(modal, {block, allow});

    addModalCardAnswers(prompt_, {"allow", "block", "close"}, "close", &PermissionPrompts::onPromptAnswer, this);
    focusBefore_.remember(GTK_WIDGET(overlay_));
    gtk_overlay_add_overlay(overlay_, prompt_);
    // The safe answer takes the focus: a key pressed for the page allows nothing.
    gtk_widget_grab_focus(block);
}

void PermissionPrompts::onPromptAnswer(gpointer self, const char* name) {
    static_cast<PermissionPrompts*>(self)->answer(name);
}

void PermissionPrompts::answer(const char* choice) {
    if (!prompt_ || waiting_.empty()) return;
    const std::string answer = choice;
    const std::shared_ptr<PermissionRequest> asked = waiting_.front();
    waiting_.pop_front();
    removePrompt();
    focusBefore_.restore();

    const bool allowed = answer == "allow";
    // Closing the dialog is no answer to keep: the page may ask again another time.
    if (answer != "close" && remembered(*asked))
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
        if (!known) return false;
        *known ? other->allow() : other->deny();
        return true;
    });
    showNext();
}

void installForgetPermissions(GtkApplication* app, webview::WebViewEngine& engine, webview::UserDecisions& decisions) {
    g_autoptr(GSimpleAction) action = g_simple_action_new(kForgetPermissionsAction, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                         static_cast<webview::UserDecisions*>(data)->forgetPermissions();
                     }),
                     &decisions);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    engine.addPageMenuItem("Forget Site Permissions", kForgetPermissionsAction);
}

void PermissionPrompts::removePrompt() {
    if (!prompt_) return;
    GtkWidget* prompt = prompt_;
    g_object_remove_weak_pointer(G_OBJECT(prompt_), reinterpret_cast<gpointer*>(&prompt_));
    prompt_ = nullptr;
    if (overlay_) gtk_overlay_remove_overlay(overlay_, prompt);
}

}  // namespace quorvel
