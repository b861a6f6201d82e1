#include "browser_ui/script_dialog.hpp"

#include "browser_ui/modal_card.hpp"
#include "browser_ui/widget_helpers.hpp"
#include "platform/glib_ptr.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

namespace {

constexpr const char* kDialogKey = "quorvel-script-dialog";

// What a dialog on screen keeps: the request it answers and where the focus goes back to.
struct OpenDialog {
    webview::ScriptDialogRequest request;
    GtkOverlay* overlay;  // the dialog's parent, which outlives it
    GtkWidget* entry;     // prompt() only
    GlibPtr<GtkWidget> focusBefore;
    bool answered = false;

    // Takes the dialog away first: answering lets the page go on, which may open the next one.
    void answer(bool accepted) {
        if (answered) return;
        answered = true;
        const std::string text = entry ? gtk_editable_get_text(GTK_EDITABLE(entry)) : "";
        GlibPtr<GtkWidget> focus = std::move(focusBefore);
        webview::ScriptDialogRequest held = std::move(request);
        GtkWidget* root = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(overlay), kDialogKey));
        g_object_set_data(G_OBJECT(overlay), kDialogKey, nullptr);
        // Frees this.
        if (root) gtk_overlay_remove_overlay(overlay, root);
        if (focus && gtk_widget_get_root(focus.get())) gtk_widget_grab_focus(focus.get());
        if (held.answer) held.answer(accepted, text);
    }
};

void onAnswer(gpointer data, const char* name) { static_cast<OpenDialog*>(data)->answer(g_str_equal(name, "ok")); }

void onEntryActivate(GtkEntry*, gpointer data) { static_cast<OpenDialog*>(data)->answer(true); }

// The outermost overlay holding `widget`: the one that covers its whole window.
GtkOverlay* outermostOverlay(GtkWidget* widget) {
    GtkOverlay* found = nullptr;
    for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
        if (GTK_IS_OVERLAY(w)) found = GTK_OVERLAY(w);
    }
    return found;
}

}  // namespace

std::string scriptDialogTitle(const std::optional<std::string>& origin) {
    if (!origin) return "This page says";
    const size_t scheme = origin->find("://");
    return (scheme == std::string::npos ? *origin : origin->substr(scheme + 3)) + " says";
}

void showScriptDialog(webview::ScriptDialogRequest request) {
    auto* view = static_cast<GtkWidget*>(request.display);
    GtkOverlay* overlay = view && gtk_widget_get_root(view) ? outermostOverlay(view) : nullptr;
    // Nowhere to ask, or a question open already: the page is told Cancel.
    if (!overlay || g_object_get_data(G_OBJECT(overlay), kDialogKey)) {
        if (request.answer) request.answer(false, {});
        return;
    }
    const webview::ScriptDialogKind kind = request.kind;
    const bool leaving = kind == webview::ScriptDialogKind::BeforeUnload;
    const ModalCard modal = buildModalCard(kScriptDialogMaxWidth, theme::kDialogClass);
    namedWidget(modal.root, kScriptDialogName);

    GtkWidget* title = namedWidget(
        wrappedLabel(leaving ? "Leave this page?" : scriptDialogTitle(request.origin), theme::kHeadlineSmallClass),
        kScriptDialogTitleName);
    std::string message = request.message;
    if (leaving) message = scriptDialogTitle(request.origin) + ": changes you made may not be saved.";
    GtkWidget* body = namedWidget(wrappedLabel(message, theme::kBodyMediumClass), kScriptDialogMessageName);
    gtk_label_set_selectable(GTK_LABEL(body), TRUE);
    gtk_widget_set_margin_top(body, 16);
    gtk_box_append(GTK_BOX(modal.column), title);
    gtk_box_append(GTK_BOX(modal.column), body);

    GtkWidget* entry = nullptr;
    if (kind == webview::ScriptDialogKind::Prompt) {
        entry = namedWidget(gtk_entry_new(), kScriptDialogEntryName);
        gtk_editable_set_text(GTK_EDITABLE(entry), request.defaultText.c_str());
        gtk_widget_set_margin_top(entry, 16);
        gtk_box_append(GTK_BOX(modal.column), entry);
    }

    // An alert has nothing to cancel.
    GtkWidget* cancel = kind == webview::ScriptDialogKind::Alert
                            ? nullptr
                            : actionButton(leaving ? "Stay" : "Cancel", kScriptDialogCancelName, "prompt.cancel");
    GtkWidget* ok = actionButton(leaving ? "Leave" : "OK", kScriptDialogOkName, "prompt.ok");
    addModalCardButtons(modal, {cancel, ok});

    GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(view));
    auto* open = new OpenDialog{std::move(request), overlay, entry,
                                GlibPtr<GtkWidget>(focus ? GTK_WIDGET(g_object_ref(focus)) : nullptr)};
    // The dialog owns what it answers: gone unanswered (its window closed), the page hears Cancel.
    g_object_set_data_full(G_OBJECT(modal.root), kDialogKey, open, [](gpointer data) {
        auto* dialog = static_cast<OpenDialog*>(data);
        if (!dialog->answered && dialog->request.answer) dialog->request.answer(false, {});
        delete dialog;
    });
    addModalCardAnswers(modal.root, {"ok", "cancel"}, "cancel", onAnswer, open);
    if (entry) g_signal_connect(entry, "activate", G_CALLBACK(onEntryActivate), open);
    g_object_set_data(G_OBJECT(overlay), kDialogKey, modal.root);
    gtk_overlay_add_overlay(overlay, modal.root);
    gtk_widget_grab_focus(entry ? entry : ok);
}

}  // namespace quorvel
