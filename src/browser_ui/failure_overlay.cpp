#include "browser_ui/failure_overlay.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <utility>

#include "browser_ui/modal_card.hpp"
#include "browser_ui/widget_helpers.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/i18n.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

namespace {

// The card's own words; the title is the program's name, in every language.
constexpr const char* kTitle = "quorvel";
std::string nextAttemptText(int seconds) {
    return formatted(ngettext("Trying again in %d s", "Trying again in %d s", seconds), seconds);
}

}  // namespace

ErrorOverlay buildErrorOverlay(const std::string& error, const std::string& address, std::function<void()> onRetry) {
    // Read out as an alert: the page the user was looking at is gone.
    const ModalCard modal = buildModalCard(kErrorOverlayMaxWidth, theme::kCardClass, GTK_ACCESSIBLE_ROLE_ALERT_DIALOG);
    ErrorOverlay overlay{modal.root, modal.box, modal.card, modal.column, nullptr, nullptr, nullptr, nullptr};

    GtkWidget* title = wrappedLabel(kTitle, theme::kTitleLargeClass);
    gtk_label_set_justify(GTK_LABEL(title), GTK_JUSTIFY_CENTER);
    gtk_label_set_xalign(GTK_LABEL(title), 0.5f);

    overlay.message = namedWidget(wrappedLabel(error, theme::kBodyMediumClass), kFailureMessageName);
    gtk_widget_set_margin_top(overlay.message, 12);

    overlay.address = namedWidget(wrappedLabel(address, theme::kLabelSmallClass), kFailureAddressName);
    gtk_label_set_selectable(GTK_LABEL(overlay.address), TRUE);
    gtk_widget_set_margin_top(overlay.address, 8);

    gtk_accessible_update_property(GTK_ACCESSIBLE(modal.card), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   _("The page cannot be shown"), -1);
    gtk_accessible_update_relation(GTK_ACCESSIBLE(modal.card), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY, overlay.message,
                                   nullptr, -1);

    overlay.retry = namedWidget(gtk_button_new_with_label(_("Retry")), kFailureRetryName);
    gtk_widget_add_css_class(overlay.retry, theme::kFilledButtonClass);
    gtk_widget_set_halign(overlay.retry, GTK_ALIGN_FILL);
    gtk_widget_set_margin_top(overlay.retry, 16);
    onClicked(overlay.retry, std::move(onRetry));

    overlay.status = wrappedLabel("", theme::kLabelSmallClass);
    gtk_label_set_xalign(GTK_LABEL(overlay.status), 0.5f);
    gtk_widget_set_margin_top(overlay.status, 8);
    gtk_widget_set_visible(overlay.status, FALSE);

    for (GtkWidget* item : {title, overlay.message, overlay.address, overlay.retry, overlay.status}) {
        gtk_box_append(GTK_BOX(overlay.column), item);
    }
    return overlay;
}

struct PageFailureOverlay::State : std::enable_shared_from_this<PageFailureOverlay::State> {
    GtkOverlay* host;  // not owned: the owner of this overlay keeps it
    StartAgain startAgain;
    std::optional<webview::PageFailure> failure;
    ErrorOverlay card{};

    int wait = kFirstAttemptSeconds;  // before the next attempt that is planned
    int remaining = 0;                // seconds left of it, counted down by `ticker`
    bool attempting = false;          // a new page is on its way under the card
    guint ticker = 0;
    GlibPtr<GNetworkMonitor> monitor;
    gulong networkHandler = 0;
    bool networkAvailable = true;

    void showCard() {
        if (card.root) {
            gtk_label_set_text(GTK_LABEL(card.message), failure->text.c_str());
            gtk_label_set_text(GTK_LABEL(card.address), failure->address.c_str());
            return;
        }
        std::weak_ptr<State> weak = weak_from_this();
        card = buildErrorOverlay(failure->text, failure->address, [weak] {
            if (auto s = weak.lock()) s->userRetry();
        });
        GtkEventController* keys = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
        g_signal_connect(keys, "key-pressed", G_CALLBACK(&State::onKey), this);
        gtk_widget_add_controller(card.root, keys);
        gtk_overlay_add_overlay(host, card.root);
        gtk_widget_grab_focus(card.retry);
    }

    void removeCard() {
        if (!card.root) return;
        gtk_overlay_remove_overlay(host, std::exchange(card, ErrorOverlay{}).root);
    }

    // Keys on their way to the card's focus: the page below never gets them while it shows.
    static gboolean onKey(GtkEventControllerKey*, guint key, guint, GdkModifierType state, gpointer data) {
        auto* self = static_cast<State*>(data);
        if ((state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) != 0) return FALSE;
        switch (key) {
            case GDK_KEY_Tab:
            case GDK_KEY_ISO_Left_Tab:
            case GDK_KEY_KP_Tab: {
                // Two stops, the address and Retry: either way round it is the other one.
                GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(self->card.root));
                gtk_widget_grab_focus(focus == self->card.retry ? self->card.address : self->card.retry);
                return TRUE;
            }
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter:
            case GDK_KEY_ISO_Enter:
            case GDK_KEY_space:
            case GDK_KEY_KP_Space: gtk_widget_activate(self->card.retry); return TRUE;
            default: return FALSE;
        }
    }

    void showStatus(const std::string& text) {
        if (!card.status) return;
        gtk_label_set_text(GTK_LABEL(card.status), text.c_str());
        gtk_widget_set_visible(card.status, !text.empty());
    }

    void stopTicking() {
        if (ticker) g_source_remove(std::exchange(ticker, 0));
    }

    // Plans the next attempt in `seconds`, saying so unless one is already on its way.
    void planAttempt(int seconds) {
        stopTicking();
        remaining = seconds;
        showStatus(attempting ? _("Trying again…") : nextAttemptText(remaining));
        ticker = g_timeout_add_seconds(1, &State::onTick, this);
    }

    static gboolean onTick(gpointer data) {
        auto* self = static_cast<State*>(data);
        if (--self->remaining > 0) {
            if (!self->attempting) self->showStatus(nextAttemptText(self->remaining));
            return G_SOURCE_CONTINUE;
        }
        self->ticker = 0;
        self->attempt();
        return G_SOURCE_REMOVE;
    }

    // Starts the page again under the card, as Retry does. An attempt that never reports
    // (a server that takes the connection and never answers) is given up after the longest
    // wait and the next one starts.
    void attempt() {
        if (!failure) return;
        const std::string address = failure->address;
        attempting = true;
        wait = std::min(wait * 2, kLongestWaitSeconds);
        planAttempt(kLongestWaitSeconds);
        // May report at once (a new view that fails straight away), which plans the next one.
        startAgain(address);
    }

    static void onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer data) {
        auto* self = static_cast<State*>(data);
        const bool cameBack = available && !self->networkAvailable;
        self->networkAvailable = available;
        if (cameBack && self->failure && self->failure->heals && !self->attempting) self->attempt();
    }

    void userRetry() {
        if (!failure) return;
        const std::string address = failure->address;
        reset();
        startAgain(address);
    }

    void reset() {
        stopTicking();
        failure.reset();
        attempting = false;
        wait = kFirstAttemptSeconds;
        removeCard();
    }
};

PageFailureOverlay::PageFailureOverlay(GtkOverlay* host, StartAgain startAgain) : state_(std::make_shared<State>()) {
    state_->host = host;
    state_->startAgain = std::move(startAgain);
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    state_->monitor.reset(G_NETWORK_MONITOR(g_object_ref(monitor)));
    state_->networkAvailable = g_network_monitor_get_network_available(monitor) != FALSE;
    state_->networkHandler =
        g_signal_connect(monitor, "network-changed", G_CALLBACK(&State::onNetworkChanged), state_.get());
}

PageFailureOverlay::~PageFailureOverlay() {
    g_signal_handler_disconnect(state_->monitor.get(), state_->networkHandler);
    state_->stopTicking();
    // The card's key handler points at the state: the card goes first.
    state_->removeCard();
}

void PageFailureOverlay::show(const webview::PageFailure& failure) {
    State& s = *state_;
    s.failure = failure;
    s.showCard();
    const bool wasAttempting = std::exchange(s.attempting, false);
    if (!failure.heals) {
        s.stopTicking();
        s.wait = kFirstAttemptSeconds;
        s.showStatus("");
        return;
    }
    if (!wasAttempting && s.ticker) {
        // Another report of a failure already being waited out: the plan stands.
        return;
    }
    s.planAttempt(s.wait);
}

void PageFailureOverlay::clear() { state_->reset(); }

void PageFailureOverlay::retry() { state_->userRetry(); }

const std::optional<webview::PageFailure>& PageFailureOverlay::failure() const { return state_->failure; }

const ErrorOverlay& PageFailureOverlay::parts() const { return state_->card; }

std::optional<int> PageFailureOverlay::secondsToNextAttempt() const {
    if (!state_->ticker) return std::nullopt;
    return state_->remaining;
}

}  // namespace quorvel
