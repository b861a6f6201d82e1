/*
 * Asks for a user name and password in a card over the page and hands the result to the question's
 * own answer callback. askSignIn returns at once; a coroutine then finds out whether a keyring is
 * there and calls ask, which builds the widgets and passes them to the PageQuestions of the view's
 * overlay. The typed text stays in the entries until a button, Enter or Escape ends the card, and
 * the answered callback reads it from there.
 */
#include "browser_ui/sign_in_prompt.hpp"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "browser_ui/page_question.hpp"
#include "browser_ui/widget_helpers.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/gtk/i18n.hpp"
#include "platform/gtk/secret_service.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

namespace {

// Hands back the entry it was given, so a call can wrap the constructor. The label is set twice
// because a placeholder disappears once the entry has text, while the accessible name stays for
// screen readers.
GtkWidget* field(GtkWidget* entry, const char* name, const char* label, const std::string& text) {
    namedWidget(entry, name);
    gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
    g_object_set(entry, "placeholder-text", label, nullptr);
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
    gtk_widget_set_margin_top(entry, 16);
    answerOnActivate(entry, "ok");
    return entry;
}

void ask(webview::SignInQuestion question, GtkWidget* view, bool offerRemember) {
    GtkOverlay* overlay = questionPlaceOf(view).overlay;
    // Dropped unasked, the question is cancelled.
    if (!overlay) return;

    std::vector<GtkWidget*> items{questionMessage(
        question.realm.empty()
            ? std::string(_("The server asks for your user name and password."))
            : formatted(_("The server asks for your user name and password for “%s”."), question.realm.c_str()),
        kSignInMessageName)};
    if (!question.encrypted) {
        items.push_back(questionMessage(_("This connection is not encrypted: others on the network can read the "
                                          "password."),
                                        kSignInUnencryptedName));
    }
    if (question.retry) {
        items.push_back(
            questionMessage(_("The user name or password was not accepted. Try again."), kSignInRefusedName));
    }
    GtkWidget* user = field(gtk_entry_new(), kSignInUserName, _("User name"), question.proposedUser);
    GtkWidget* password =
        field(gtk_password_entry_new(), kSignInPasswordName, _("Password"), question.proposedPassword);
    gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(password), TRUE);
    items.push_back(user);
    items.push_back(password);
    // Stays null when there is no check box; the answered callback takes that as "do not
    // remember".
    GtkWidget* remember = nullptr;
    if (offerRemember) {
        remember = namedWidget(gtk_check_button_new_with_label(_("Remember this password")), kSignInRememberName);
        gtk_widget_add_css_class(remember, theme::kCheckboxClass);
        gtk_widget_add_css_class(remember, theme::kBodyMediumClass);
        gtk_widget_set_margin_top(remember, 16);
        items.push_back(remember);
    }

    // Moving items empties only the vector, so user and password still point at the same widgets.
    // With a proposed user name such as "anna" the cursor starts in the password field, without
    // one in the user name field.
    PageQuestions::of(overlay)->ask({
        .name = kSignInName,
        .maxWidth = kSignInMaxWidth,
        .title =
            formatted(question.forProxy ? _("Sign in to the proxy %s") : _("Sign in to %s"), question.host.c_str()),
        .titleName = kSignInTitleName,
        .items = std::move(items),
        .buttons = {{"cancel", _("Cancel"), kSignInCancelName}, {"ok", _("Sign In"), kSignInOkName}},
        .focusItem = question.proposedUser.empty() ? user : password,
        .escapeAnswer = "cancel",
        .alert = question.retry,
        .asker = view,
        .answered =
            [answer = std::move(question.answer), user, password, remember](std::string_view choice) {
                if (!answer) return;
                // Anything but "ok" counts as a refusal, and nothing typed is passed on.
                if (choice != "ok") {
                    answer(false, {}, {}, false);
                } else {
                    // The entries own these strings, so the answer gets them before the password
                    // is cleared below.
                    answer(true, gtk_editable_get_text(GTK_EDITABLE(user)),
                           gtk_editable_get_text(GTK_EDITABLE(password)),
                           remember && gtk_check_button_get_active(GTK_CHECK_BUTTON(remember)));
                }
                // The card is gone; its copy of the password goes now rather than with it.
                gtk_editable_set_text(GTK_EDITABLE(password), "");
            },
    });
}

// Both parameters are taken by value: the caller has returned by the time the wait ends. A
// question that cannot be remembered skips the bus altogether.
Task<void> askOnceKeyringKnown(webview::SignInQuestion question, GlibPtr<GtkWidget> view) {
    // The view stays a widget while the bus answers; whether it is still in a window is
    // looked at afterwards.
    const bool keyring = question.canRemember && co_await gtk::secretServiceAvailable();
    ask(std::move(question), view.get(), keyring);
}

}  // namespace

// The caller only lends asker, so a reference of its own is taken for the coroutine; a null asker
// is passed on as an empty pointer.
void askSignIn(webview::SignInQuestion question, NativeView asker) {
    spawn(askOnceKeyringKnown(std::move(question),
                              GlibPtr<GtkWidget>(asker ? GTK_WIDGET(g_object_ref(asker)) : nullptr)));
}

}  // namespace quorvel
