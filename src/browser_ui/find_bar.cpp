/*
 * Builds a GtkSearchBar with a text field, a match count and three buttons, and runs its searches
 * on whichever view currentView_ gives at that moment. Typing, Enter, the arrow buttons and step()
 * lead to search(), which subscribes to the view's match count and then starts the find; the
 * number comes back through showCount(). Closing goes through the bar's search-mode property:
 * close() only switches it off, and onModeChanged() does the clean-up. The signal handlers carry a
 * bare `this`, so the FindBar has to stay alive while its widgets can still emit.
 */
#include "browser_ui/find_bar.hpp"

#include <string>

#include "browser_ui/widget_helpers.hpp"
#include "platform/i18n.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

namespace {

// An icon button: a screen reader hears `name`, the tooltip shows `name` with its key.
GtkWidget* iconButton(const char* icon, const char* name, const char* key, GCallback clicked, gpointer data) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon);
    gtk_widget_add_css_class(button, theme::kIconButtonClass);
    g_autofree gchar* tooltip = g_strdup_printf("%s (%s)", name, key);
    gtk_widget_set_tooltip_text(button, tooltip);
    // The name alone, without the key that the tooltip adds; the -1 ends the property list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    g_signal_connect(button, "clicked", clicked, data);
    return button;
}

std::string countText(unsigned matches) {
    // Zero needs its own text: ngettext only picks among the plural forms, so English would read
    // "0 matches". 1 gives "1 match" and 3 gives "3 matches".
    if (matches == 0) return _("No matches");
    g_autofree gchar* text = g_strdup_printf(ngettext("%u match", "%u matches", matches), matches);
    // The returned std::string copies the text before g_autofree releases the buffer.
    return text;
}

}  // namespace

FindBar::FindBar(std::function<webview::Page*()> currentView) : currentView_(std::move(currentView)) {
    entry_ = namedWidget(gtk_search_entry_new(), kFindEntryName);
    g_object_set(entry_, "placeholder-text", _("Find in page"), nullptr);
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry_), GTK_ACCESSIBLE_PROPERTY_LABEL, _("Find in page"), -1);
    gtk_widget_set_hexpand(entry_, TRUE);
    // GtkSearchEntry holds this signal back for a moment after a key, so quick typing leads to one
    // search rather than one per letter.
    g_signal_connect(entry_, "search-changed", G_CALLBACK(onSearchChanged), this);
    g_signal_connect(entry_, "activate", G_CALLBACK(onActivate), this);
    // Escape. The field is not the search bar's own: the bar would empty it on closing, and the
    // last text should be there when the bar opens again.
    g_signal_connect_swapped(entry_, "stop-search", G_CALLBACK(+[](FindBar* self) { self->close(); }), this);
    // These two signals come from the search entry's own key bindings, apart from Enter and
    // Shift+Enter, which are handled separately.
    g_signal_connect_swapped(entry_, "next-match", G_CALLBACK(+[](FindBar* self) { self->search(false); }), this);
    g_signal_connect_swapped(entry_, "previous-match", G_CALLBACK(+[](FindBar* self) { self->search(true); }), this);

    count_ = namedWidget(gtk_label_new(""), kFindCountName);
    gtk_widget_add_css_class(count_, theme::kBodySmallClass);
    gtk_widget_set_margin_start(count_, 8);
    gtk_widget_set_margin_end(count_, 4);

    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(card, theme::kFindBarClass);
    gtk_box_append(GTK_BOX(card), entry_);
    gtk_box_append(GTK_BOX(card), count_);
    gtk_box_append(GTK_BOX(card), iconButton("go-up-symbolic", _("Previous match"), _("Shift+Enter"),
                                             G_CALLBACK(+[](GtkButton*, FindBar* self) { self->search(true); }), this));
    gtk_box_append(GTK_BOX(card),
                   iconButton("go-down-symbolic", _("Next match"), _("Enter"),
                              G_CALLBACK(+[](GtkButton*, FindBar* self) { self->search(false); }), this));
    gtk_box_append(GTK_BOX(card), iconButton("window-close-symbolic", _("Close"), _("Escape"),
                                             G_CALLBACK(+[](GtkButton*, FindBar* self) { self->close(); }), this));

    // Shift+Enter in the field: the previous match.
    GtkEventController* keys = gtk_shortcut_controller_new();
    // The shortcut takes ownership of the trigger and the action, and the controller takes the
    // shortcut, so nothing is released here.
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                         gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Return, GDK_SHIFT_MASK),
                                                          gtk_callback_action_new(
                                                              +[](GtkWidget*, GVariant*, gpointer self) -> gboolean {
                                                                  static_cast<FindBar*>(self)->search(true);
                                                                  // TRUE marks the key as handled.
                                                                  return TRUE;
                                                              },
                                                              this, nullptr)));
    gtk_widget_add_controller(entry_, keys);

    bar_ = namedWidget(gtk_search_bar_new(), kFindBarName);
    gtk_search_bar_set_child(GTK_SEARCH_BAR(bar_), card);
    gtk_widget_add_css_class(bar_, theme::kFindBarClass);
    gtk_widget_set_halign(bar_, GTK_ALIGN_END);
    gtk_widget_set_valign(bar_, GTK_ALIGN_START);
    // However the bar goes (Escape in the field, the close button), the same clean-up follows.
    g_signal_connect(bar_, "notify::search-mode-enabled", G_CALLBACK(onModeChanged), this);
    // The bar starts closed without any change of mode, so onModeChanged() has not run to hide the
    // card; open() shows it.
    gtk_widget_set_visible(card, FALSE);
}

bool FindBar::isOpen() const { return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_)); }

void FindBar::open() {
    // Read before the mode is switched on below; afterwards it would be true every time and the
    // kept text would never be searched again. Calling open() on an open bar only returns the
    // focus and selects the text.
    const bool wasOpen = isOpen();
    // Closing hid the card, and the field inside it is about to take the focus, so it has to be
    // visible first.
    gtk_widget_set_visible(gtk_search_bar_get_child(GTK_SEARCH_BAR(bar_)), TRUE);
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
    gtk_widget_grab_focus(entry_);
    gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
    // Opened again: the last text's matches are marked again.
    if (!wasOpen) search(false);
}

void FindBar::close() { gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), FALSE); }

// Runs on opening too, where open() does the work itself, hence the early return.
void FindBar::onModeChanged(GtkSearchBar* bar, GParamSpec*, gpointer data) {
    if (gtk_search_bar_get_search_mode(bar)) return;
    auto* self = static_cast<FindBar*>(data);
    // A closed bar is still a visible widget to GTK, which a screen reader would read out.
    gtk_widget_set_visible(gtk_search_bar_get_child(bar), FALSE);
    // Dropped before the label is emptied and the find is ended, so that a count arriving late
    // cannot write into a closed bar.
    self->matches_.cancel();
    gtk_label_set_text(GTK_LABEL(self->count_), "");
    webview::Page* view = self->currentView_();
    // With no view there are no marks to take away and no page to focus, but the card and the
    // count are already dealt with.
    if (!view) return;
    view->finishFind();
    if (auto* page = view->nativeView()) gtk_widget_grab_focus(page);
}

void FindBar::step(bool backwards) {
    if (!isOpen()) {
        // open() searches the kept text itself, so going on to search() would run a second find on
        // one key press. That first search goes forward, whatever `backwards` says.
        open();
        return;
    }
    search(backwards);
}

void FindBar::onSearchChanged(GtkSearchEntry*, gpointer self) { static_cast<FindBar*>(self)->search(false); }

void FindBar::onActivate(GtkSearchEntry*, gpointer self) { static_cast<FindBar*>(self)->search(false); }

// The common end of typing, Enter, the arrows and reopening. Without a view it does nothing.
void FindBar::search(bool backwards) {
    webview::Page* view = currentView_();
    const std::string text = gtk_editable_get_text(GTK_EDITABLE(entry_));
    if (!view) return;
    // An emptied field ends the find instead of searching for nothing: the marks go, and the count
    // is blank rather than "No matches".
    if (text.empty()) {
        matches_.cancel();
        view->finishFind();
        gtk_label_set_text(GTK_LABEL(count_), "");
        return;
    }
    // Subscribed anew each time: the view may have been replaced (Retry) since the last one.
    matches_ = view->events().findMatches.add([this](unsigned matches) { showCount(matches); });
    // Started after subscribing, so a count reported during the call itself is not missed.
    view->find(text, backwards);
}

void FindBar::showCount(unsigned matches) {
    gtk_label_set_text(GTK_LABEL(count_), countText(matches).c_str());
    // The error style has to come off again once something is found, because the same label serves
    // every search.
    if (matches == 0) {
        gtk_widget_add_css_class(count_, "error");
    } else {
        gtk_widget_remove_css_class(count_, "error");
    }
}

}  // namespace quorvel
