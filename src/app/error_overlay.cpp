/*
 * Builds the error card as a widget tree that is not yet placed over a page. buildModalCard
 * supplies the scrim, box, card and column; the column is then filled from top to bottom, and the
 * pointers go back to the caller.
 */
#include "app/error_overlay.hpp"

#include "browser_ui/widget_helpers.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

ErrorOverlay buildErrorOverlay(const std::string& error, const std::string& address, std::function<void()> onRetry) {
    const ModalCard modal = buildModalCard(kErrorOverlayMaxWidth, theme::kCardClass);
    // Filled by position: all fields are GtkWidget*, so reordering ErrorOverlay would mix them up
    // without a compile error.
    ErrorOverlay overlay{modal.root, modal.box, modal.card, modal.column, nullptr, nullptr, nullptr};

    GtkWidget* title = wrappedLabel("quorvel", theme::kTitleLargeClass);
    // Justify centres wrapped lines against each other; xalign centres the text within the label's
    // width.
    gtk_label_set_justify(GTK_LABEL(title), GTK_JUSTIFY_CENTER);
    gtk_label_set_xalign(GTK_LABEL(title), 0.5f);

    overlay.message = wrappedLabel(error, theme::kBodyMediumClass);
    gtk_widget_set_margin_top(overlay.message, 12);

    overlay.address = wrappedLabel(address, theme::kLabelSmallClass);
    gtk_label_set_selectable(GTK_LABEL(overlay.address), TRUE);
    gtk_widget_set_margin_top(overlay.address, 8);

    overlay.retry = gtk_button_new_with_label("Retry");
    gtk_widget_add_css_class(overlay.retry, theme::kFilledButtonClass);
    gtk_widget_set_halign(overlay.retry, GTK_ALIGN_FILL);
    gtk_widget_set_margin_top(overlay.retry, 16);
    onClicked(overlay.retry, std::move(onRetry));

    // Append order is the order on screen.
    for (GtkWidget* item : {title, overlay.message, overlay.address, overlay.retry}) {
        gtk_box_append(GTK_BOX(overlay.column), item);
    }
    return overlay;
}

}  // namespace quorvel
