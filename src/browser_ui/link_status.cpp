#include "browser_ui/link_status.hpp"

#include <utility>

#include "browser_ui/widget_helpers.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

namespace {

constexpr int kMargin = 4;
// Long addresses are cut in the middle, where a query string or path is least telling.
constexpr int kMostChars = 90;

}  // namespace

LinkStatus::LinkStatus(GtkOverlay* overlay) : overlay_(overlay) {
    label_.reset(GTK_WIDGET(
        g_object_ref_sink(g_object_new(GTK_TYPE_LABEL, "accessible-role", GTK_ACCESSIBLE_ROLE_STATUS, nullptr))));
    GtkWidget* label = namedWidget(label_.get(), kLinkStatusName);
    gtk_widget_add_css_class(label, theme::kSnackbarClass);
    gtk_widget_add_css_class(label, theme::kBodySmallClass);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), kMostChars);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_valign(label, GTK_ALIGN_END);
    gtk_widget_set_margin_start(label, kMargin);
    gtk_widget_set_margin_end(label, kMargin);
    gtk_widget_set_margin_bottom(label, kMargin);
    // Information only: the pointer stays on the page underneath.
    gtk_widget_set_can_target(label, FALSE);
    gtk_widget_set_visible(label, FALSE);
    gtk_overlay_add_overlay(overlay_, label);

    motion_.reset(GTK_EVENT_CONTROLLER(g_object_ref(gtk_event_controller_motion_new())));
    g_signal_connect(motion_.get(), "motion", G_CALLBACK(&LinkStatus::onMotion), this);
    g_signal_connect(motion_.get(), "leave", G_CALLBACK(&LinkStatus::onLeave), this);
    g_signal_connect(motion_.get(), "enter", G_CALLBACK(&LinkStatus::onEnter), this);
    gtk_widget_add_controller(GTK_WIDGET(overlay_), motion_.get());
}

LinkStatus::~LinkStatus() {
    if (timer_) g_source_remove(timer_);
    g_signal_handlers_disconnect_by_data(motion_.get(), this);
}

void LinkStatus::hover(const std::string& url) {
    url_ = url;
    // A page may report a link while the pointer is in another window (one that opened over
    // it, say): nothing shows until the pointer is back.
    const bool pointerHere = gtk_event_controller_motion_contains_pointer(GTK_EVENT_CONTROLLER_MOTION(motion_.get()));
    if (url_.empty() || !pointerHere) {
        hide();
    } else if (gtk_widget_get_visible(label_.get())) {
        show();
    } else if (!timer_) {
        timer_ = g_timeout_add(kLinkStatusDelayMs, &LinkStatus::onDelay, this);
    }
}

gboolean LinkStatus::onDelay(gpointer data) {
    auto* self = static_cast<LinkStatus*>(data);
    self->timer_ = 0;
    if (!self->url_.empty()) self->show();
    return G_SOURCE_REMOVE;
}

void LinkStatus::show() {
    gtk_label_set_text(GTK_LABEL(label_.get()), url_.c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(label_.get()), GTK_ACCESSIBLE_PROPERTY_LABEL, url_.c_str(), -1);
    gtk_widget_set_visible(label_.get(), TRUE);
}

void LinkStatus::hide() {
    if (timer_) g_source_remove(std::exchange(timer_, 0));
    gtk_widget_set_visible(label_.get(), FALSE);
}

void LinkStatus::onMotion(GtkEventControllerMotion*, double x, double y, gpointer data) {
    auto* self = static_cast<LinkStatus*>(data);
    if (!gtk_widget_get_visible(self->label_.get())) return;
    // The label's corner, wherever it shows now: the pointer there sends it to the other one.
    const int height = gtk_widget_get_height(GTK_WIDGET(self->overlay_));
    const int width = gtk_widget_get_width(GTK_WIDGET(self->overlay_));
    const int labelWidth = gtk_widget_get_width(self->label_.get()) + 2 * kMargin;
    const int labelHeight = gtk_widget_get_height(self->label_.get()) + 2 * kMargin;
    const bool rtl = gtk_widget_get_direction(self->label_.get()) == GTK_TEXT_DIR_RTL;
    const double fromStart = rtl ? width - x : x;
    const bool overStart = y >= height - labelHeight && fromStart <= labelWidth;
    const GtkAlign current = gtk_widget_get_halign(self->label_.get());
    if (overStart && current == GTK_ALIGN_START) gtk_widget_set_halign(self->label_.get(), GTK_ALIGN_END);
    const bool overEnd = y >= height - labelHeight && fromStart >= width - labelWidth;
    if (!overStart && !overEnd && current == GTK_ALIGN_END) gtk_widget_set_halign(self->label_.get(), GTK_ALIGN_START);
}

// The link is kept: GTK also reports crossings that are no move of the pointer (a grab
// taken or let go, a window raised over it), after which the page reports nothing new. A
// pointer that comes back elsewhere makes the page report what is under it now.
void LinkStatus::onLeave(GtkEventControllerMotion*, gpointer data) { static_cast<LinkStatus*>(data)->hide(); }

void LinkStatus::onEnter(GtkEventControllerMotion*, double, double, gpointer data) {
    auto* self = static_cast<LinkStatus*>(data);
    if (!self->url_.empty()) self->hover(self->url_);
}

}  // namespace quorvel
