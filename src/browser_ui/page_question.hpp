// A question over the page (a link to another program, a permission, a page's script dialog):
// a modal card laid over the whole window of the view that asked,
//
//   Title                                   (headline)
//   items the prompt adds (its message, ...)
//                               [Answer] [Safe answer]
//
// with an accessible role of dialog (or alert) named by its title. This file owns what every
// question shares: building the card, one action per answer shared by the buttons, Escape
// and the prompt's own keys, where the focus goes and giving it back, taking the card away,
// and the order of the questions of one window. Each prompt keeps its policy and its words.
//
// One question shows in a window at a time. A question asked while another shows waits its
// turn, in the order asked; one that does not wait (a prompt that must not let a page queue
// questions) is answered with its Escape answer at once. Every question is answered exactly
// once unless its prompt withdraws it: by the user, or with its Escape answer when the window
// goes, or when the view that asked has left the window by the time its turn comes.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Where a question of `view` (any widget) goes: the window it shows in, and the outermost
// overlay around it, which covers that whole window. Both null when it shows in no window.
struct QuestionPlace {
    GtkWindow* window = nullptr;
    GtkOverlay* overlay = nullptr;
};
QuestionPlace questionPlaceOf(GtkWidget* view);

// One button of a question's row, left to right.
struct QuestionButton {
    const char* answer;  // what it answers, also its action's name ("prompt.<answer>")
    std::string label;
    const char* widgetName;
};

struct PageQuestion {
    const char* name;  // the card's widget name (for tests and for finding the parts)
    int maxWidth;
    std::string title;
    const char* titleName;
    // Below the title, in order; the question takes them over (they may be floating).
    std::vector<GtkWidget*> items;
    std::vector<QuestionButton> buttons;
    // The button that takes the focus when the card shows, the safe answer, so that a key
    // meant for the page answers nothing dangerous; or else `focusItem`, one of the items.
    const char* focusAnswer = nullptr;
    GtkWidget* focusItem = nullptr;
    // What Escape answers (wherever the focus is in the window), and what a question that is
    // not answered by the user gets. It needs no button.
    const char* escapeAnswer;
    bool alert = false;  // read out as an alert dialog rather than a dialog
    // The page is held until this is answered (its script dialog): it cannot answer anything
    // else meanwhile, and is not watched for a hang.
    bool pageWaits = false;
    // False: answered with escapeAnswer at once when the window shows another question.
    bool waits = true;
    // The view that asked, when one did; the question is answered with escapeAnswer unseen if
    // that view no longer shows under the same overlay when its turn comes.
    GtkWidget* asker = nullptr;
    // Called once with the answer, after the card has left the screen and the focus has gone
    // back (the items can still be read); it may ask the next question.
    std::function<void(std::string_view answer)> answered;
};

// The body text of a question, in the card's type scale, named `name`.
GtkWidget* questionMessage(const std::string& text, const char* name);

// A detail of a question (an address, a folder) in small type on one line however long it
// is, cut short where `ellipsize` says and whole in its tooltip: a page could otherwise push
// the buttons off screen.
GtkWidget* questionDetail(const std::string& text, const char* name, PangoEllipsizeMode ellipsize);

// Makes `widget`'s "activate" signal (Enter in a text field) give `answer`.
void answerOnActivate(GtkWidget* widget, const char* answer);

class PageQuestions;

// A question that was asked, for its prompt to look at or take back.
class AskedQuestion {
public:
    AskedQuestion() = default;
    // Whether it waits for its answer still (on screen or waiting its turn).
    bool pending() const;
    // The card while it is on screen, else null.
    GtkWidget* card() const;
    // Takes the question back unanswered (`answered` is not called): its card goes, and the
    // focus with it, or it stops waiting. Nothing once it was answered.
    void withdraw();

private:
    friend class PageQuestions;
    struct Entry;
    std::weak_ptr<PageQuestions> questions_;
    std::weak_ptr<Entry> entry_;
};

// The questions of the window `overlay` covers.
class PageQuestions : public std::enable_shared_from_this<PageQuestions> {
public:
    // Made on first use and attached to the overlay; closed when the overlay is destroyed
    // and deleted with it. Prompts keep a weak_ptr.
    static std::shared_ptr<PageQuestions> of(GtkOverlay* overlay);

    // Answers what is still open with its Escape answer.
    ~PageQuestions();
    PageQuestions(const PageQuestions&) = delete;
    PageQuestions& operator=(const PageQuestions&) = delete;

    AskedQuestion ask(PageQuestion question);

    // Called with true when a question shows over the window that leaves its page free to
    // run (no script dialog of the page's), with false when it goes: while the user reads
    // one, nothing reaches the page, and the window watches that it still answers.
    void setWatchObserver(std::function<void(bool)> observer) { watchObserver_ = std::move(observer); }

    // The window is going: every question still open is answered with its Escape answer, and
    // later ones at once.
    void close();

private:
    friend class AskedQuestion;
    using Entry = AskedQuestion::Entry;

    explicit PageQuestions(GtkOverlay* overlay) : overlay_(overlay) {}

    bool busy() const { return shown_ || settling_ > 0 || !waiting_.empty(); }
    void showNext();
    void show(const std::shared_ptr<Entry>& entry);
    void answerShown(const Entry* entry, const std::string& answer);
    void takeDown(Entry& entry, bool giveFocusBack);
    void settle(const std::shared_ptr<Entry>& entry, std::string_view answer);
    void remove(const std::shared_ptr<Entry>& entry);

    GtkOverlay* overlay_;  // null once closed
    std::shared_ptr<Entry> shown_;
    std::vector<std::shared_ptr<Entry>> waiting_;  // first asked first
    int settling_ = 0;                             // answers being delivered
    std::function<void(bool)> watchObserver_;
};

}  // namespace quorvel
