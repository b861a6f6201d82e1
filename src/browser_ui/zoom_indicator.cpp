/*
 * Builds a label inside a crossfading revealer and shows it briefly whenever a zoom level is
 * reported. Each report sets the text, reveals the label and restarts one timeout, which hides it
 * again. The timeout points at this object, so the destructor cancels it if it is still pending.
 */
#include "browser_ui/zoom_indicator.hpp"

#include <string>

#include "browser_ui/widget_helpers.hpp"
#include "platform/i18n.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

namespace {
constexpr guint kShownMilliseconds = 1500;
}

ZoomIndicator::ZoomIndicator() {
    // Heard by screen readers when it changes, as it is seen.
    label_ =
        namedWidget(GTK_WIDGET(g_object_new(GTK_TYPE_LABEL, "accessible-role", GTK_ACCESSIBLE_ROLE_STATUS, nullptr)),
                    kZoomLevelName);
    gtk_widget_add_css_class(label_, theme::kZoomIndicatorClass);
    // Sinking the floating reference makes this object an owner, so the widget outlives its
    // removal from a parent.
    revealer_.reset(GTK_WIDGET(g_object_ref_sink(namedWidget(gtk_revealer_new(), kZoomIndicatorName))));
    GtkWidget* revealer = revealer_.get();
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_CROSSFADE);
    gtk_revealer_set_child(GTK_REVEALER(revealer), label_);
    setRevealed(GTK_REVEALER(revealer), false);
    gtk_widget_set_halign(revealer, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(revealer, GTK_ALIGN_START);
    gtk_widget_set_margin_top(revealer, 16);
    // Information only: clicks go to the page underneath.
    gtk_widget_set_can_target(revealer, FALSE);
}

ZoomIndicator::~ZoomIndicator() {
    if (timer_) g_source_remove(timer_);
}

void ZoomIndicator::show(int percent) {
    // TRANSLATORS: the page's zoom level; %d is the percentage.
    const std::string text = formatted(_("%d %%"), percent);
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    setRevealed(GTK_REVEALER(revealer_.get()), true);
    // Restarts the wait: levels shown at 0 and 1000 ms fade once, at 2500 ms.
    if (timer_) g_source_remove(timer_);
    timer_ = g_timeout_add(kShownMilliseconds, &ZoomIndicator::onTimeout, this);
}

gboolean ZoomIndicator::onTimeout(gpointer data) {
    auto* self = static_cast<ZoomIndicator*>(data);
    // Cleared because the source ends here, leaving show() and the destructor nothing to remove.
    self->timer_ = 0;
    setRevealed(GTK_REVEALER(self->revealer_.get()), false);
    return G_SOURCE_REMOVE;
}

}  // namespace quorvel
