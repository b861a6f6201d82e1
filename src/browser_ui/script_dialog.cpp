/*
 * Turns a page's script dialog request into a question card over the window of the view that
 * asked. The request's kind picks the wording, the buttons and whether there is a text field; the
 * window's question queue decides when the card shows and hands back one answer. That answer
 * reaches the page through the request's own callback, as accepted or not plus the field's text.
 */
#include "browser_ui/script_dialog.hpp"

#include "browser_ui/page_question.hpp"
#include "browser_ui/widget_helpers.hpp"
#include "platform/i18n.hpp"

namespace quorvel {

std::string scriptDialogTitle(const std::optional<std::string>& origin) {
    if (!origin) return _("This page says");
    const size_t scheme = origin->find("://");
    const std::string host = scheme == std::string::npos ? *origin : origin->substr(scheme + 3);
    // TRANSLATORS: the title of a page's alert(), confirm() or prompt(); %s is the page's host.
    return formatted(_("%s says"), host.c_str());
}

void showScriptDialog(webview::ScriptDialogRequest request, NativeView asker) {
    GtkWidget* view = asker;
    GtkOverlay* overlay = questionPlaceOf(view).overlay;
    // With no window to ask in, the request is refused at once, since the page is held until it
    // gets an answer.
    if (!overlay) {
        if (request.answer) request.answer(false, {});
        return;
    }
    const webview::ScriptDialogKind kind = request.kind;
    const bool leaving = kind == webview::ScriptDialogKind::BeforeUnload;
    const bool printing = kind == webview::ScriptDialogKind::Print;

    // The page's own message is replaced for leaving and printing, so a page cannot word those
    // questions itself.
    std::string said = request.message;
    if (leaving)
        said = formatted(_("%s: changes you made may not be saved."), scriptDialogTitle(request.origin).c_str());
    if (printing) said = _("This page has asked to print several times in a row.");
    GtkWidget* message = questionMessage(said, kScriptDialogMessageName);
    gtk_label_set_selectable(GTK_LABEL(message), TRUE);
    std::vector<GtkWidget*> items{message};
    GtkWidget* entry = nullptr;
    if (kind == webview::ScriptDialogKind::Prompt) {
        entry = namedWidget(gtk_entry_new(), kScriptDialogEntryName);
        gtk_editable_set_text(GTK_EDITABLE(entry), request.defaultText.c_str());
        gtk_widget_set_margin_top(entry, 16);
        answerOnActivate(entry, "ok");
        items.push_back(entry);
    }
    GtkWidget* silence = nullptr;
    if (request.silence) {
        silence = namedWidget(gtk_check_button_new_with_label(_("Don't let this page open more dialogs")),
                              kScriptDialogSilenceName);
        gtk_widget_set_margin_top(silence, 16);
        items.push_back(silence);
    }
    // Without a cancel button an alert can still end in "cancel" through Escape, and its callback
    // then gets false.
    std::vector<QuestionButton> buttons;
    // An alert has nothing to cancel.
    if (kind != webview::ScriptDialogKind::Alert)
        buttons.push_back({"cancel", leaving ? _("Stay") : _("Cancel"), kScriptDialogCancelName});
    std::string ok = _("OK");
    if (leaving) ok = _("Leave");
    // TRANSLATORS: the button that shows the print dialog a page asked for.
    if (printing) ok = _("Print…");
    buttons.push_back({"ok", ok, kScriptDialogOkName});

    PageQuestions::of(overlay)->ask({
        .name = kScriptDialogName,
        .maxWidth = kScriptDialogMaxWidth,
        .title = leaving    ? _("Leave this page?")
                 : printing ? _("Print this page?")
                            : scriptDialogTitle(request.origin),
        .titleName = kScriptDialogTitleName,
        .items = std::move(items),
        .buttons = std::move(buttons),
        .focusAnswer = "ok",
        .focusItem = entry,
        .escapeAnswer = "cancel",
        .alert = kind != webview::ScriptDialogKind::Prompt,
        .pageWaits = true,
        .asker = view,
        .answered =
            [answer = std::move(request.answer), stop = std::move(request.silence), entry,
             silence](std::string_view choice) {
                // The box counts whichever answer was given, Escape included. `silence` is set
                // exactly when `stop` is, so testing `stop` guards the widget. It runs before the
                // answer, which may let the page's script go on.
                if (stop && gtk_check_button_get_active(GTK_CHECK_BUTTON(silence))) stop();
                if (answer) answer(choice == "ok", entry ? gtk_editable_get_text(GTK_EDITABLE(entry)) : "");
            },
    });
}

}  // namespace quorvel
