/*
 * Shows short messages at the bottom of a window and reports failed launches through them.
 * attachWindowNotice builds the widgets and hangs a Notice on the window; showWindowNotice finds
 * it there, swaps text and buttons and restarts the single timer that hides it.
 * AnnouncingUrlLauncher wraps another launcher and turns a false result or an exception into such
 * a message, or into a log line when no window can show it.
 */
#include "browser_ui/window_notice.hpp"

#include <exception>
#include <utility>

#include "browser_ui/widget_helpers.hpp"
#include "platform/i18n.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

namespace {

// The notices' own words.
std::string nothingOpensText(const std::string& what) {
    return formatted(_("Nothing on this computer opens %s."), what.c_str());
}
std::string couldNotOpenText(const std::string& what, const std::string& why) {
    return formatted(_("%s could not be opened: %s"), what.c_str(), why.c_str());
}

// Belongs to the window and is deleted with it. A timer of 0 means that no timeout is pending.
struct Notice {
    GtkRevealer* revealer;  // not owned: the overlay holds it
    GtkLabel* label;
    GtkBox* buttons;  // the current message's, after the label
    guint timer = 0;

    ~Notice() {
        // The timeout's data is this object, so a source left running would call into freed
        // memory. The widgets may be gone by now and are not touched.
        if (timer) g_source_remove(timer);
    }

    static gboolean onTimeout(gpointer data) {
        auto* self = static_cast<Notice*>(data);
        // Returning G_SOURCE_REMOVE ends the source, so its id is forgotten first; otherwise a
        // later notice would try to remove a source that no longer exists.
        self->timer = 0;
        self->hide();
        return G_SOURCE_REMOVE;
    }

    // Leaves the timer alone: both callers clear it beforehand. Clicks pass to the page from here
    // on, even while the notice is still sliding away.
    void hide() {
        setRevealed(revealer, false);
        gtk_widget_set_can_target(GTK_WIDGET(revealer), FALSE);
    }
};
inline constexpr ObjectKey<Notice> kNoticeKey{"quorvel-window-notice"};

// What a launch was about, as the user knows it: a file's path, or the address.
std::string launchedThing(const std::string& uri) {
    // Gives null for an address that is not a local file, which is then shown as it stands. For a
    // file, escapes are undone: "a%20b" reads "a b".
    g_autofree gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    return path ? std::string(path) : uri;
}

class AnnouncingUrlLauncher final : public UrlLauncher {
public:
    AnnouncingUrlLauncher(std::unique_ptr<UrlLauncher> inner, std::function<GtkWindow*()> window)
        : inner_(std::move(inner)), window_(std::move(window)) {}

    // The caller sees the inner launcher's outcome, false or exception, once the message is out.
    // An exception not derived from std::exception passes through unannounced.
    Task<bool> launch(std::string uri) override {
        std::string notice;
        try {
            const bool opened = co_await inner_->launch(uri);
            if (opened) co_return true;
            notice = nothingOpensText(launchedThing(uri));
        } catch (const std::exception& e) {
            notice = couldNotOpenText(launchedThing(uri), e.what());
            say(notice);
            throw;
        }
        say(notice);
        co_return false;
    }

private:
    void say(const std::string& text) const {
        // Looked up only when there is something to say, as the window may have changed during the
        // launch.
        GtkWindow* window = window_ ? window_() : nullptr;
        if (!window || !showWindowNotice(window, text)) g_message("%s", text.c_str());
    }

    std::unique_ptr<UrlLauncher> inner_;
    std::function<GtkWindow*()> window_;
};

}  // namespace

// To be called once per window: a second call would replace the Notice but leave the first
// revealer in the overlay.
void attachWindowNotice(GtkWindow* window, GtkOverlay* overlay) {
    GtkWidget* label = namedWidget(wrappedLabel("", theme::kBodyMediumClass), kWindowNoticeName);
    // Heard by screen readers as soon as it shows.
    GtkWidget* box = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_HORIZONTAL, "accessible-role",
                                             GTK_ACCESSIBLE_ROLE_ALERT, nullptr));
    gtk_widget_add_css_class(box, theme::kSnackbarClass);
    gtk_widget_set_margin_start(label, 16);
    gtk_widget_set_margin_end(label, 16);
    gtk_widget_set_margin_top(label, 14);
    gtk_widget_set_margin_bottom(label, 14);
    gtk_box_append(GTK_BOX(box), label);
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_valign(buttons, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_end(buttons, 8);
    gtk_box_append(GTK_BOX(box), buttons);
    gtk_widget_set_size_request(box, 288, -1);

    GtkWidget* revealer = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP);
    gtk_revealer_set_child(GTK_REVEALER(revealer), box);
    // Comes after the child is set, because setRevealed also hides the child from screen readers.
    setRevealed(GTK_REVEALER(revealer), false);
    gtk_widget_set_halign(revealer, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(revealer, GTK_ALIGN_END);
    gtk_widget_set_margin_bottom(revealer, 24);
    gtk_widget_set_margin_start(revealer, 24);
    gtk_widget_set_margin_end(revealer, 24);
    // Information only, unless it has buttons: clicks go to the page underneath.
    gtk_widget_set_can_target(revealer, FALSE);
    gtk_overlay_add_overlay(overlay, revealer);

    attach(window, kNoticeKey,
           std::make_unique<Notice>(Notice{GTK_REVEALER(revealer), GTK_LABEL(label), GTK_BOX(buttons)}));
}

bool showWindowNotice(GtkWindow* window, const std::string& text) { return showWindowNotice(window, text, {}); }

bool showWindowNotice(GtkWindow* window, const std::string& text, std::vector<NoticeButton> buttons) {
    Notice* notice = attached(window, kNoticeKey);
    if (!notice) return false;
    // Set as plain text, not markup, so "&" or "<" in an address shows as it is.
    gtk_label_set_text(notice->label, text.c_str());
    while (GtkWidget* old = gtk_widget_get_first_child(GTK_WIDGET(notice->buttons))) {
        gtk_box_remove(notice->buttons, old);
    }
    for (NoticeButton& button : buttons) {
        GtkWidget* widget = namedWidget(gtk_button_new_with_label(button.label.c_str()), button.name);
        gtk_widget_add_css_class(widget, theme::kTextButtonClass);
        // The notice goes first: the click may show another in its place.
        onClicked(widget, [notice, clicked = std::move(button.clicked)] {
            // The id is cleared before the click's own work, so a notice shown by that work starts
            // its own timer and is not cut short by this one.
            if (notice->timer) g_source_remove(std::exchange(notice->timer, 0));
            notice->hide();
            if (clicked) clicked();
        });
        gtk_box_append(notice->buttons, widget);
    }
    // Only the callbacks were moved out of the vector, so empty() still tells whether there are
    // buttons. Hiding the empty box also drops its margin.
    gtk_widget_set_visible(GTK_WIDGET(notice->buttons), !buttons.empty());
    gtk_widget_set_can_target(GTK_WIDGET(notice->revealer), !buttons.empty());
    setRevealed(notice->revealer, true);
    // Without this, a message shown 5 seconds into a 6 second one would vanish after 1 second.
    if (notice->timer) g_source_remove(notice->timer);
    notice->timer = g_timeout_add(buttons.empty() ? kWindowNoticeMilliseconds : kWindowNoticeWithButtonsMilliseconds,
                                  &Notice::onTimeout, notice);
    return true;
}

std::unique_ptr<UrlLauncher> announceLaunchFailures(std::unique_ptr<UrlLauncher> inner,
                                                    std::function<GtkWindow*()> window) {
    // No launcher stays no launcher: the wrapper calls inner_ without testing it.
    if (!inner) return nullptr;
    return std::make_unique<AnnouncingUrlLauncher>(std::move(inner), std::move(window));
}

}  // namespace quorvel
