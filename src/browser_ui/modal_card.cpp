/*
 * Implements a GTK container that caps its child's width and centres it, and builds the modal card
 * on top of it. GTK reaches the container through the functions set in its class: it measures
 * first and allocates afterwards, and both steps take the child's width from childWidthFor(), so
 * the height asked for fits the width given later. buildModalCard() nests scrim, box, card and
 * column; the caller fills the column, and addModalCardButtons() appends the answers last.
 */
#include "browser_ui/modal_card.hpp"

#include <algorithm>

#include "theme/material_theme.hpp"

// --- The clamp: a one-child container that caps its child's width ----------------------

struct QuorvelClamp {
    // GObject needs the parent instance as the first member: it lets the same pointer serve as a
    // GtkWidget. The class struct below follows the same rule.
    GtkWidget parent_instance;
    // Owned through the parent link: set in maxWidthClampNew(), given up in clampDispose().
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
    // With a cap of 560, 1000 available pixels give 560 and 400 give 400. A child that needs at
    // least 450 gets 450 even then, because GTK widgets must not be allocated less than their
    // minimum.
    return std::max(minimum, std::min(available, self->maxWidth));
}

void clampMeasure(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum, int* natural,
                  int* minimumBaseline, int* naturalBaseline) {
    QuorvelClamp* self = asClamp(widget);
    *minimumBaseline = *naturalBaseline = -1;
    // Without a child, or with a hidden one, the clamp asks for no room.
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
        // A forSize of -1 means that no width is known yet and is passed on as it is. Otherwise
        // the child is measured at the width it will really get: in a clamp 1000 wide with a cap
        // of 560, text wraps at 560.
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
    // The natural height, cut to the room there is, but not below the minimum.
    const int childHeight = std::max(minHeight, std::min(natHeight, height));
    // A child of 560 by 300 in a clamp of 1000 by 800 lands at x 220, y 250. A child larger than
    // the clamp would give a negative offset; it starts at 0 and runs over the far edge instead.
    GtkAllocation area{std::max(0, (width - childWidth) / 2), std::max(0, (height - childHeight) / 2), childWidth,
                       childHeight};
    gtk_widget_size_allocate(self->child, &area, -1);
}

// Makes GTK settle the width first and then ask for the height at that width, which wrapping text
// depends on.
GtkSizeRequestMode clampRequestMode(GtkWidget*) { return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void clampDispose(GObject* object) {
    QuorvelClamp* self = asClamp(object);
    // A widget must let go of its children before it is finalized. Dispose can run more than once;
    // the pointer is cleared, so a second run does nothing here.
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
    // No cap until maxWidthClampNew() sets one.
    self->maxWidth = G_MAXINT;
}

namespace quorvel {

GtkWidget* maxWidthClampNew(GtkWidget* child, int maxWidth) {
    auto* clamp = asClamp(g_object_new(quorvel_clamp_get_type(), nullptr));
    clamp->maxWidth = maxWidth;
    clamp->child = child;
    // Takes over the child's floating reference, so the clamp owns it from here; the child must
    // not have a parent yet.
    gtk_widget_set_parent(child, GTK_WIDGET(clamp));
    return GTK_WIDGET(clamp);
}

ModalCard buildModalCard(int maxWidth, const char* cardClass, GtkAccessibleRole cardRole) {
    ModalCard modal{};

    // The column takes the height it needs and stretches its items to the card's width;
    // its margins are the card's padding.
    modal.column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_margin_start(modal.column, 24);
    gtk_widget_set_margin_end(modal.column, 24);
    gtk_widget_set_margin_top(modal.column, 24);
    gtk_widget_set_margin_bottom(modal.column, 24);

    // The role is passed at creation because GTK does not allow it to change once the widget's
    // accessible object is in use.
    modal.card = GTK_WIDGET(
        g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL, "accessible-role", cardRole, nullptr));
    gtk_widget_add_css_class(modal.card, cardClass);
    gtk_box_append(GTK_BOX(modal.card), modal.column);
    gtk_widget_set_margin_start(modal.card, 24);
    gtk_widget_set_margin_end(modal.card, 24);
    gtk_widget_set_margin_top(modal.card, 24);
    gtk_widget_set_margin_bottom(modal.card, 24);

    // The cap applies to this box, margins included: with maxWidth 560 the card gets 512 and the
    // column's items 464, less whatever the style sheet adds.
    modal.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(modal.box), modal.card);

    // The scrim fills the page and is the target of every pointer event that misses the
    // card, so nothing reaches the page underneath.
    modal.root = maxWidthClampNew(modal.box, maxWidth);
    gtk_widget_add_css_class(modal.root, theme::kScrimClass);
    gtk_widget_set_hexpand(modal.root, TRUE);
    gtk_widget_set_vexpand(modal.root, TRUE);
    gtk_widget_set_can_target(modal.root, TRUE);
    return modal;
}

void addModalCardButtons(const ModalCard& modal, const std::vector<GtkWidget*>& buttons) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    // The end is the right-hand side, or the left in right-to-left languages.
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    gtk_widget_set_margin_top(row, 24);
    for (GtkWidget* button : buttons) {
        if (button) gtk_box_append(GTK_BOX(row), button);
    }
    // Goes below whatever the column holds by now, so the caller's items have to be added first.
    gtk_box_append(GTK_BOX(modal.column), row);
}

}  // namespace quorvel
