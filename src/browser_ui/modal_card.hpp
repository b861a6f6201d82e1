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

#include <initializer_list>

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

ModalCard buildModalCard(int maxWidth, const char* cardClass);

// Appends the card's row of answer buttons to its column, right-aligned below the text; null
// buttons are left out.
void addModalCardButtons(const ModalCard& modal, std::initializer_list<GtkWidget*> buttons);

// Gives `root` the action group "prompt" with one action per answer, each calling
// `answer(data, name)`, and makes Escape activate "prompt.<escapeAnswer>" wherever the focus
// is in the window, even in the page behind the scrim, and before the page sees the key. The
// buttons and Escape share the actions, so every way of answering is the same one.
void addModalCardAnswers(GtkWidget* root, std::initializer_list<const char*> answers, const char* escapeAnswer,
                         void (*answer)(gpointer data, const char* name), gpointer data);

// Remembers which widget had the keyboard focus before a modal card took it, and gives it
// back when the card goes (if that widget still exists).
class FocusReturn {
public:
    FocusReturn() { g_weak_ref_init(&before_, nullptr); }
    ~FocusReturn() { g_weak_ref_clear(&before_); }
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

    // Remembers the focus of the window `inside` is in.
    void remember(GtkWidget* inside);
    void restore();

private:
    GWeakRef before_;
};

}  // namespace quorvel
