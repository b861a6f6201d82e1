/*
 * Keeps one card per download in a vertical box and redraws it from the download manager's change
 * reports. A report enters through itemChanged, which builds the card on first sight, fills it
 * with showItem, or removes it once the item is forgotten. Button presses go the other way, to the
 * manager or the desktop, and never alter a card themselves. The report callback and the buttons
 * share one heap-allocated DownloadList, freed when the box is destroyed.
 */
#include "browser_ui/download_list.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "browser_ui/desktop_launch.hpp"
#include "browser_ui/widget_helpers.hpp"
#include "platform/i18n.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

namespace {

using webview::DownloadItem;

// Material's snackbar width on a large screen; narrow enough to leave the page in view.
constexpr int kCardWidth = 360;
constexpr int kGap = 8;

// Borrowed pointers: the widget tree under `root` owns the parts, so copying a Card copies no
// widgets, and the pointers are stale once `root` has left the list.
struct Card {
    GtkWidget* root;
    GtkWidget* name;
    GtkWidget* progress;
    GtkWidget* status;
    GtkWidget* cancel;
    GtkWidget* open;
    GtkWidget* show;
    GtkWidget* dismiss;
};

// What the widget keeps; it lives until the widget is destroyed.
struct DownloadList {
    webview::DownloadManager& downloads;
    UrlLauncher* launcher;
    FileManager* fileManager;
    std::function<bool(const DownloadItem&)> shows;  // empty: every download
    GtkWidget* box;
    // Keyed by item id. An entry exists exactly while its card sits in `box`, which lets the map's
    // emptiness decide whether the box is visible.
    std::map<int, Card> cards;
    // Declared last and so destroyed first: listening ends while the cards and the filter still
    // exist.
    webview::Subscription subscription;
};

GtkWidget* namedButton(const char* label, const char* name, const char* styleClass) {
    GtkWidget* button = gtk_button_new_with_label(label);
    gtk_widget_set_name(button, name);
    gtk_widget_add_css_class(button, styleClass);
    return button;
}

std::string statusText(const DownloadItem& item) {
    switch (item.state) {
        case DownloadItem::State::Starting: return _("Starting…");
        case DownloadItem::State::Running: {
            // Rounded down, so 100 is not shown early: 0.459 gives 45 and 0.999 gives 99. The
            // clamp holds stray values in range: 1.2 gives 100 and -0.5 gives 0.
            const int percent = std::clamp(static_cast<int>(std::floor(item.progress * 100)), 0, 100);
            // TRANSLATORS: a download's progress; %d is the percentage done.
            return formatted(_("Downloading… %d %%"), percent);
        }
        case DownloadItem::State::Finished: return _("Done");
        case DownloadItem::State::Cancelled: return _("Cancelled");
        // Leaves the switch for the shared return below, which adds the reason only when the item
        // carries one.
        case DownloadItem::State::Failed: break;
    }
    return item.error.empty() ? std::string(_("Failed")) : formatted(_("Failed: %s"), item.error.c_str());
}

// Builds the widgets and wires the buttons without any data of the download. The caller must
// append `root` to the list and run showItem, which fills in the texts and picks the visible
// buttons.
Card buildCard(DownloadList& list, int id) {
    Card card{};
    card.name = gtk_label_new(nullptr);
    gtk_widget_set_name(card.name, kDownloadNameLabelName);
    gtk_widget_add_css_class(card.name, theme::kTitleSmallClass);
    gtk_label_set_xalign(GTK_LABEL(card.name), 0.0f);
    // The middle goes first: the start names the file and the end says its type.
    gtk_label_set_ellipsize(GTK_LABEL(card.name), PANGO_ELLIPSIZE_MIDDLE);
    // The name takes all spare width, which pushes the close button to the card's right edge.
    gtk_widget_set_hexpand(card.name, TRUE);

    card.dismiss = gtk_button_new_from_icon_name("window-close-symbolic");
    gtk_widget_set_name(card.dismiss, kDownloadDismissName);
    gtk_widget_add_css_class(card.dismiss, theme::kIconButtonClass);
    gtk_widget_set_tooltip_text(card.dismiss, _("Dismiss"));
    // The button holds only an icon, so a screen reader needs this label to have something to
    // read.
    gtk_accessible_update_property(GTK_ACCESSIBLE(card.dismiss), GTK_ACCESSIBLE_PROPERTY_LABEL, _("Dismiss"), -1);

    // As tall as the close button, so the card keeps its height when the button appears.
    GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(header, -1, 40);
    gtk_box_append(GTK_BOX(header), card.name);
    gtk_box_append(GTK_BOX(header), card.dismiss);

    card.progress = gtk_progress_bar_new();
    gtk_widget_set_name(card.progress, kDownloadProgressName);
    gtk_widget_add_css_class(card.progress, theme::kLinearProgressClass);
    gtk_widget_set_margin_end(card.progress, kGap);
    gtk_widget_set_margin_top(card.progress, 4);

    card.status = gtk_label_new(nullptr);
    gtk_widget_set_name(card.status, kDownloadStatusLabelName);
    gtk_widget_add_css_class(card.status, theme::kBodySmallClass);
    gtk_label_set_xalign(GTK_LABEL(card.status), 0.0f);
    gtk_label_set_wrap(GTK_LABEL(card.status), TRUE);
    // Breaks inside a word where it must, so that a long path or address in an error cannot widen
    // the card.
    gtk_label_set_wrap_mode(GTK_LABEL(card.status), PANGO_WRAP_WORD_CHAR);
    gtk_widget_set_margin_top(card.status, kGap);
    gtk_widget_set_margin_end(card.status, kGap);

    card.cancel = namedButton(_("Cancel"), kDownloadCancelName, theme::kTextButtonClass);
    card.show = namedButton(_("Show in folder"), kDownloadShowName, theme::kTextButtonClass);
    card.open = namedButton(_("Open"), kDownloadOpenName, theme::kTextButtonClass);
    GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kGap);
    gtk_widget_set_halign(actions, GTK_ALIGN_END);
    gtk_widget_set_margin_top(actions, 4);
    for (GtkWidget* button : {card.cancel, card.show, card.open}) gtk_box_append(GTK_BOX(actions), button);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    for (GtkWidget* part : {header, card.progress, card.status, actions}) gtk_box_append(GTK_BOX(column), part);
    gtk_widget_set_margin_start(column, 16);
    // Half the start margin: the progress bar and the status add 8 of their own, making 16 on both
    // sides, while the buttons may reach closer to the edge.
    gtk_widget_set_margin_end(column, kGap);
    gtk_widget_set_margin_top(column, kGap);
    gtk_widget_set_margin_bottom(column, kGap);

    card.root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(card.root, kDownloadCardName);
    gtk_widget_add_css_class(card.root, theme::kSnackbarClass);
    gtk_widget_set_size_request(card.root, kCardWidth, -1);
    gtk_box_append(GTK_BOX(card.root), column);

    // The buttons find the item again by id: by the time one is pressed the item may be gone.
    DownloadList* owner = &list;
    onClicked(card.cancel, [owner, id] { owner->downloads.cancel(id); });
    onClicked(card.open, [owner, id] {
        const DownloadItem* item = owner->downloads.find(id);
        // An item that is gone or has no path yet makes the press do nothing.
        if (item && !item->path.empty()) launchUri(owner->launcher, fileUri(item->path));
    });
    onClicked(card.show, [owner, id] {
        const DownloadItem* item = owner->downloads.find(id);
        if (item && !item->path.empty()) showInFileManager(owner->fileManager, owner->launcher, item->path);
    });
    // The card stays until the manager reports the item as forgotten; itemChanged then takes it
    // away.
    onClicked(card.dismiss, [owner, id] { owner->downloads.dismiss(id); });
    return card;
}

// Sets every changing part from the item alone, without looking at what the card showed before, so
// it may run any number of times and after any change of state.
void showItem(const Card& card, const DownloadItem& item) {
    const bool running = !item.ended();
    // Finished alone is not enough: without a path the handlers of Open and Show in folder would
    // do nothing, so both stay hidden.
    const bool done = item.state == DownloadItem::State::Finished && !item.path.empty();
    // Before its place is decided a download has no name yet.
    const std::string name = item.name.empty() ? std::string(_("Download")) : item.name;
    gtk_label_set_text(GTK_LABEL(card.name), name.c_str());
    gtk_widget_set_tooltip_text(card.name, name.c_str());
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(card.progress), std::clamp(item.progress, 0.0, 1.0));
    gtk_label_set_text(GTK_LABEL(card.status), statusText(item).c_str());
    gtk_widget_set_visible(card.progress, running);
    gtk_widget_set_visible(card.cancel, running);
    gtk_widget_set_visible(card.dismiss, !running);
    gtk_widget_set_visible(card.open, done);
    gtk_widget_set_visible(card.show, done);
}

void itemChanged(DownloadList& list, const DownloadItem& item, bool forgotten) {
    auto it = list.cards.find(item.id);
    // A forgotten item may have no card, for instance because the filter turned it down; then
    // there is nothing to remove.
    if (forgotten) {
        if (it != list.cards.end()) {
            // The widget goes before the entry, since `root` is read from the entry that erase
            // destroys.
            gtk_box_remove(GTK_BOX(list.box), it->second.root);
            list.cards.erase(it);
        }
    } else {
        if (it == list.cards.end()) {
            // Which window's list shows a download is decided once, when it is first seen.
            if (list.shows && !list.shows(item)) return;
            it = list.cards.emplace(item.id, buildCard(list, item.id)).first;
            gtk_box_append(GTK_BOX(list.box), it->second.root);
        }
        showItem(it->second, item);
    }
    gtk_widget_set_visible(list.box, !list.cards.empty());
}

void onListDestroyed(GtkWidget* box, gpointer data) {
    // A widget can be disposed of more than once, emitting "destroy" each time; without
    // disconnecting first, a second emission would delete the list twice.
    g_signal_handlers_disconnect_by_func(box, reinterpret_cast<gpointer>(onListDestroyed), data);
    delete static_cast<DownloadList*>(data);
}

}  // namespace

GtkWidget* createDownloadList(webview::DownloadManager& downloads, UrlLauncher* launcher, FileManager* fileManager,
                              std::function<bool(const webview::DownloadItem&)> shows) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, kGap);
    gtk_widget_set_name(box, kDownloadListName);
    gtk_widget_set_halign(box, GTK_ALIGN_END);
    gtk_widget_set_valign(box, GTK_ALIGN_END);
    for (auto setMargin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end, gtk_widget_set_margin_top,
                           gtk_widget_set_margin_bottom}) {
        setMargin(box, 16);
    }
    // Starts hidden because there are no cards; itemChanged shows the box when the first one is
    // added.
    gtk_widget_set_visible(box, FALSE);

    // Released with the widget's destruction rather than its last reference, so that no
    // change reaches a list whose children are already gone.
    auto* list = new DownloadList{downloads, launcher, fileManager, std::move(shows), box, {}, {}};
    // The callback holds the bare pointer, which is sound because the subscription is a member of
    // that same object and ends with it. It is set after construction, as the callback needs the
    // finished list.
    list->subscription =
        downloads.onChanged([list](const DownloadItem& item, bool forgotten) { itemChanged(*list, item, forgotten); });
    g_signal_connect(box, "destroy", G_CALLBACK(onListDestroyed), list);
    return box;
}

}  // namespace quorvel
