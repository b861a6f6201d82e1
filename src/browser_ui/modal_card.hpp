// A card laid over the page like a modal dialog: a scrim that fills the page and takes every
// pointer event that misses the card, and centred on it a box at most `maxWidth` wide holding
// the card, with a column inside it for the caller's items:
//
//   scrim (clamp) > box > card > column
//
// The card has a 24 px margin inside the box and 24 px of padding round the column; the box
// takes the height the column needs and sits in the middle of the scrim.
#pragma once

#include <gtk/gtk.h>

#include <vector>

namespace quorvel {

// A container of one child that fills its own area and gives the child a width of at most
// `maxWidth` (less when it has less room, never less than the child's minimum), centred,
// and the child's natural height for that width, centred. Its own CSS node name is "clamp".
GtkWidget* maxWidthClampNew(GtkWidget* child, int maxWidth);

// The parts of a built modal card. `root` is the widget to place over the page (it expands
// in both directions); the others are inside it and owned by it.
struct ModalCard {
    GtkWidget* root;    // the scrim
    GtkWidget* box;     // the centred box, at most maxWidth wide
    GtkWidget* card;    // styled with `cardClass`
    GtkWidget* column;  // empty, vertical, stretches its items to the card's width
};

// `cardRole` is what assistive technologies are told the card is (page_question.hpp makes
// its cards dialogs).
ModalCard buildModalCard(int maxWidth, const char* cardClass, GtkAccessibleRole cardRole = GTK_ACCESSIBLE_ROLE_GROUP);

// Appends the card's row of answer buttons to its column, right-aligned below the text; null
// buttons are left out.
void addModalCardButtons(const ModalCard& modal, const std::vector<GtkWidget*>& buttons);

}  // namespace quorvel
