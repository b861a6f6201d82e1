/*
 * Makes left-aligned wrapping labels and ties C++ callbacks to button clicks; each callback lives
 * on the heap until its signal connection goes.
 */
#include "app/widget_helpers.hpp"

namespace quorvel {

GtkWidget* wrappedLabel(const std::string& text, const char* styleClass) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_widget_add_css_class(label, styleClass);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    // Breaks inside a word only when it is too long for a line, as an address can be; otherwise
    // that word would set the label's minimum width.
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_widget_set_halign(label, GTK_ALIGN_FILL);
    return label;
}

namespace {

void runClicked(GtkButton*, gpointer data) {
    // Copy first: the callback may destroy the button, and this closure with it.
    const std::function<void()> callback = *static_cast<std::function<void()>*>(data);
    // Calling an empty std::function would throw, here through GTK's C code.
    if (callback) callback();
}

}  // namespace

void onClicked(GtkWidget* button, std::function<void()> callback) {
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(runClicked), new std::function<void()>(std::move(callback)),
        [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags{});
}

}  // namespace quorvel
