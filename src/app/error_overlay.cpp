#include "app/error_overlay.hpp"

#include <algorithm>

#include "app/material_theme.hpp"

// --- The clamp: a one-child container that caps its child's width ----------------------

struct QuorvelClamp {
    GtkWidget parent_instance;
    GtkWidget* child;
    int maxWidth;
};

struct QuorvelClampClass {
    GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(QuorvelClamp, quorvel_clamp, GTK_TYPE_WIDGET)

namespace {

QuorvelClamp* asClamp(gpointer p) { return G_TYPE_CHECK_INSTANCE_CAST(p, quorvel_clamp_get_type(), QuorvelClamp); }

// The width the child gets when the clamp has `available` pixels.
int childWidthFor(QuorvelClamp* self, int available) {
    int minimum = 0;
    gtk_widget_measure(self->child, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, nullptr, nullptr, nullptr);
    return std::max(minimum, std::min(available, self->maxWidth));
}

void clampMeasure(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum, int* natural,
                  int* minimumBaseline, int* naturalBaseline) {
    QuorvelClamp* self = asClamp(widget);
    *minimumBaseline = *naturalBaseline = -1;
    if (self->child == nullptr || !gtk_widget_should_layout(self->child)) {
        *minimum = *natural = 0;
        return;
    }
    if (orientation == GTK_ORIENTATION_HORIZONTAL) {
        int childMin = 0;
        int childNat = 0;
        gtk_widget_measure(self->child, orientation, -1, &childMin, &childNat, nullptr, nullptr);
        *minimum = childMin;
        *natural = std::max(childMin, std::min(childNat, self->maxWidth));
    } else {
        const int width = forSize < 0 ? -1 : childWidthFor(self, forSize);
        gtk_widget_measure(self->child, orientation, width, minimum, natural, nullptr, nullptr);
    }
}

void clampSizeAllocate(GtkWidget* widget, int width, int height, int /*baseline*/) {
    QuorvelClamp* self = asClamp(widget);
    if (self->child == nullptr || !gtk_widget_should_layout(self->child)) return;
    const int childWidth = childWidthFor(self, width);
    int minHeight = 0;
    int natHeight = 0;
    gtk_widget_measure(self->child, GTK_ORIENTATION_VERTICAL, childWidth, &minHeight, &natHeight, nullptr, nullptr);
    const int childHeight = std::max(minHeight, std::min(natHeight, height));
    GtkAllocation area{std::max(0, (width - childWidth) / 2), std::max(0, (height - childHeight) / 2), childWidth,
                       childHeight};
    gtk_widget_size_allocate(self->child, &area, -1);
}

GtkSizeRequestMode clampRequestMode(GtkWidget*) { return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void clampDispose(GObject* object) {
    QuorvelClamp* self = asClamp(object);
    g_clear_pointer(&self->child, gtk_widget_unparent);
    G_OBJECT_CLASS(quorvel_clamp_parent_class)->dispose(object);
}

}  // namespace

static void quorvel_clamp_class_init(QuorvelClampClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = clampDispose;
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->measure = clampMeasure;
    widgetClass->size_allocate = clampSizeAllocate;
    widgetClass->get_request_mode = clampRequestMode;
    gtk_widget_class_set_css_name(widgetClass, "clamp");
}

static void quorvel_clamp_init(QuorvelClamp* self) {
    self->child = nullptr;
    self->maxWidth = G_MAXINT;
}

namespace quorvel {

GtkWidget* maxWidthClampNew(GtkWidget* child, int maxWidth) {
    auto* clamp = asClamp(g_object_new(quorvel_clamp_get_type(), nullptr));
    clamp->maxWidth = maxWidth;
    clamp->child = child;
    gtk_widget_set_parent(child, GTK_WIDGET(clamp));
    return GTK_WIDGET(clamp);
}

namespace {

GtkWidget* textLabel(const std::string& text, const char* styleClass) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_widget_add_css_class(label, styleClass);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_widget_set_halign(label, GTK_ALIGN_FILL);
    return label;
}

void runRetry(GtkButton*, gpointer data) {
    // Copy first: the callback may destroy the overlay, and the button with it.
    const std::function<void()> onRetry = *static_cast<std::function<void()>*>(data);
    if (onRetry) onRetry();
}

}  // namespace

ErrorOverlay buildErrorOverlay(const std::string& error, const std::string& address, std::function<void()> onRetry) {
    ErrorOverlay overlay{};

    GtkWidget* title = textLabel("quorvel", theme::kTitleLargeClass);
    gtk_label_set_justify(GTK_LABEL(title), GTK_JUSTIFY_CENTER);
    gtk_label_set_xalign(GTK_LABEL(title), 0.5f);

    overlay.message = textLabel(error, theme::kBodyMediumClass);
    gtk_widget_set_margin_top(overlay.message, 12);

    overlay.address = textLabel(address, theme::kLabelSmallClass);
    gtk_label_set_selectable(GTK_LABEL(overlay.address), TRUE);
    gtk_widget_set_margin_top(overlay.address, 8);

    overlay.retry = gtk_button_new_with_label("Retry");
    gtk_widget_add_css_class(overlay.retry, theme::kFilledButtonClass);
    gtk_widget_set_halign(overlay.retry, GTK_ALIGN_FILL);
    gtk_widget_set_margin_top(overlay.retry, 16);
    g_signal_connect_data(overlay.retry, "clicked", G_CALLBACK(runRetry),
                          new std::function<void()>(std::move(onRetry)),
                          [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                          GConnectFlags{});

    // The column takes the height it needs and stretches its items to the card's width;
    // its margins are the card's padding.
    overlay.column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    for (GtkWidget* item : {title, overlay.message, overlay.address, overlay.retry}) {
        gtk_box_append(GTK_BOX(overlay.column), item);
    }
    gtk_widget_set_margin_start(overlay.column, 24);
    gtk_widget_set_margin_end(overlay.column, 24);
    gtk_widget_set_margin_top(overlay.column, 24);
    gtk_widget_set_margin_bottom(overlay.column, 24);

    overlay.card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(overlay.card, theme::kCardClass);
    gtk_box_append(GTK_BOX(overlay.card), overlay.column);
    gtk_widget_set_margin_start(overlay.card, 24);
    gtk_widget_set_margin_end(overlay.card, 24);
    gtk_widget_set_margin_top(overlay.card, 24);
    gtk_widget_set_margin_bottom(overlay.card, 24);

    overlay.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(overlay.box), overlay.card);

    // The scrim fills the page and is the target of every pointer event that misses the
    // card, so nothing reaches the page underneath.
    overlay.root = maxWidthClampNew(overlay.box, kErrorOverlayMaxWidth);
    gtk_widget_add_css_class(overlay.root, theme::kScrimClass);
    gtk_widget_set_hexpand(overlay.root, TRUE);
    gtk_widget_set_vexpand(overlay.root, TRUE);
    gtk_widget_set_can_target(overlay.root, TRUE);
    return overlay;
}

}  // namespace quorvel
