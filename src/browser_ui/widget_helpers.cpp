/*
 * Builds small labelled widgets and connects C++ callbacks and visibility rules to GTK signals.
 * setRevealed and hideConcealedChild work as a pair: the first starts a transition, the second
 * runs at its end, or at once if there is none, to hide the child. onClicked keeps its callback on
 * the heap, and runClicked calls it.
 */
#include "browser_ui/widget_helpers.hpp"

#include "theme/material_theme.hpp"

namespace quorvel {

GtkWidget* wrappedLabel(const std::string& text, const char* styleClass) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_widget_add_css_class(label, styleClass);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    // FILL stretches only the widget; without this the text of a short label would sit centred in
    // it.
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_widget_set_halign(label, GTK_ALIGN_FILL);
    return label;
}

GtkWidget* namedWidget(GtkWidget* widget, const char* name) {
    gtk_widget_set_name(widget, name);
    return widget;
}

GtkWidget* actionButton(const char* label, const char* name, const char* action) {
    GtkWidget* button = namedWidget(gtk_button_new_with_label(label), name);
    gtk_widget_add_css_class(button, theme::kTextButtonClass);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(button), action);
    return button;
}

namespace {

void hideConcealedChild(GtkRevealer* revealer, GParamSpec*, gpointer) {
    GtkWidget* child = gtk_revealer_get_child(revealer);
    // Both checks are needed: while hiding, child-revealed is still true until the transition
    // ends, and while showing, it is still false although reveal-child is already true.
    if (child && !gtk_revealer_get_reveal_child(revealer) && !gtk_revealer_get_child_revealed(revealer)) {
        gtk_widget_set_visible(child, FALSE);
    }
}

void runClicked(GtkButton*, gpointer data) {
    // Copy first: the callback may destroy the button, and this closure with it.
    const std::function<void()> callback = *static_cast<std::function<void()>*>(data);
    if (callback) callback();
}

}  // namespace

void setRevealed(GtkRevealer* revealer, bool revealed) {
    constexpr const char* kWatched = "quorvel-hides-concealed-child";
    // The mark on the revealer keeps repeated calls from connecting the handler again.
    if (!g_object_get_data(G_OBJECT(revealer), kWatched)) {
        g_object_set_data(G_OBJECT(revealer), kWatched, GINT_TO_POINTER(1));
        g_signal_connect(revealer, "notify::child-revealed", G_CALLBACK(hideConcealedChild), nullptr);
    }
    if (revealed) {
        if (GtkWidget* child = gtk_revealer_get_child(revealer)) gtk_widget_set_visible(child, TRUE);
    }
    gtk_revealer_set_reveal_child(revealer, revealed);
    // A revealer that was concealed from the start sends no notification when told to conceal, so
    // its child is hidden here.
    hideConcealedChild(revealer, nullptr, nullptr);
}

void onClicked(GtkWidget* button, std::function<void()> callback) {
    // The closure owns the heap copy and deletes it when the handler is disconnected or the button
    // goes.
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(runClicked), new std::function<void()>(std::move(callback)),
        [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags{});
}

}  // namespace quorvel
