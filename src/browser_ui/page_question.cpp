/*
 * Shows questions as cards over a window's overlay, one at a time and in the order asked. ask()
 * builds the card and an Entry, queues it, and showNext() puts it on screen once nothing else is
 * shown and no answer is being delivered. A button, Escape or a field's Enter activates an action
 * on the card, which leads through answerShown() to takeDown(), settle() and the next question.
 * The Entry's `answered` callback marks its state: it is emptied before it is run or dropped, so a
 * question is answered at most once. When the overlay is destroyed, close() gives whatever is
 * still open its Escape answer.
 */
#include "browser_ui/page_question.hpp"

#include <algorithm>
#include <utility>

#include "browser_ui/modal_card.hpp"
#include "browser_ui/widget_helpers.hpp"
#include "platform/glib_ptr.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

// One question, from the moment it is asked until it is answered or withdrawn.
struct AskedQuestion::Entry {
    GlibPtr<GtkWidget> card;     // ours until the question ends, on screen or not
    GtkWidget* focus = nullptr;  // inside the card
    // Given on Escape, and also when the question cannot be shown: it would not wait its turn, its
    // asker is gone, or the overlay has closed.
    std::string escapeAnswer;
    // False: the question is settled at once with escapeAnswer if others are busy, instead of
    // queuing.
    bool waits = true;
    bool pageWaits = false;
    // Tells a question asked without an asker from one whose asker has since been destroyed; the
    // weak reference reads null in both cases.
    bool hasAsker = false;
    GWeakRef asker{};
    GWeakRef focusBefore{};
    bool onScreen = false;
    std::function<void(std::string_view)> answered;  // empty once answered or withdrawn

    Entry() {
        g_weak_ref_init(&asker, nullptr);
        g_weak_ref_init(&focusBefore, nullptr);
    }
    ~Entry() {
        g_weak_ref_clear(&asker);
        g_weak_ref_clear(&focusBefore);
    }
    // GLib keeps track of a GWeakRef by its address, so an Entry must stay where it was made.
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
};

namespace {

// Attached to the overlay, this is the lasting owner of its questions; AskedQuestion and the
// card's actions hold weak pointers only.
struct QuestionsHolder {
    std::shared_ptr<PageQuestions> questions;
};
inline constexpr ObjectKey<QuestionsHolder> kQuestionsKey{"quorvel-page-questions"};

// The prompt's action group on a card: one action per answer, each giving its answer.
constexpr const char* kActionGroup = "prompt";

// The overlay goes with its window: whatever it still asks is answered now, while the prompts
// that asked are still there to hear it. The closed questions stay attached until the overlay
// is finalised, answering whatever is asked meanwhile at once.
void onOverlayDestroyed(GtkWidget* overlay, gpointer) {
    if (QuestionsHolder* holder = attached(overlay, kQuestionsKey)) {
        const std::shared_ptr<PageQuestions> questions = holder->questions;
        questions->close();
    }
}

// The card of `question`; `focus` is set to the widget that takes the focus when it shows.
GtkWidget* buildCard(const PageQuestion& question, GtkWidget*& focus) {
    const ModalCard modal =
        buildModalCard(question.maxWidth, theme::kDialogClass,
                       question.alert ? GTK_ACCESSIBLE_ROLE_ALERT_DIALOG : GTK_ACCESSIBLE_ROLE_DIALOG);
    namedWidget(modal.root, question.name);
    // Assistive technology announces the card by its title and as modal; -1 ends the property
    // list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(modal.card), GTK_ACCESSIBLE_PROPERTY_LABEL, question.title.c_str(),
                                   GTK_ACCESSIBLE_PROPERTY_MODAL, TRUE, -1);

    gtk_box_append(GTK_BOX(modal.column),
                   namedWidget(wrappedLabel(question.title, theme::kHeadlineSmallClass), question.titleName));
    for (GtkWidget* item : question.items) gtk_box_append(GTK_BOX(modal.column), item);

    std::vector<GtkWidget*> buttons;
    // An explicit focusItem wins. Otherwise the first button whose answer equals focusAnswer is
    // taken: with "deny" and the buttons deny and allow, the Deny button. With neither, `focus`
    // stays null and show() moves no focus.
    focus = question.focusItem;
    for (const QuestionButton& button : question.buttons) {
        // The answer "deny" becomes the action "prompt.deny", which addAnswers() registers under
        // the same name.
        g_autofree gchar* action = g_strconcat(kActionGroup, ".", button.answer, nullptr);
        GtkWidget* widget = actionButton(button.label.c_str(), button.widgetName, action);
        if (!focus && question.focusAnswer && g_str_equal(button.answer, question.focusAnswer)) focus = widget;
        buttons.push_back(widget);
    }
    addModalCardButtons(modal, buttons);
    return modal.root;
}

void onAnswerAction(GSimpleAction* action, GVariant*, gpointer data) {
    // Copy first: answering takes the card away, and the action's closure with it.
    const std::function<void(const std::string&)> answer = *static_cast<std::function<void(const std::string&)>*>(data);
    // The action's name is the answer itself, so one handler serves every button.
    answer(g_action_get_name(G_ACTION(action)));
}

// Gives `card` one action per answer, each calling `answer`, and makes Escape activate
// `escapeAnswer`'s wherever the focus is in the window, even in the page behind the scrim, and
// before the page sees the key. Buttons, Escape and a text field's Enter share the actions,
// so every way of answering is the same one.
void addAnswers(GtkWidget* card, const std::vector<std::string>& answers, const std::string& escapeAnswer,
                const std::function<void(const std::string&)>& answer) {
    g_autoptr(GSimpleActionGroup) group = g_simple_action_group_new();
    for (const std::string& name : answers) {
        g_autoptr(GSimpleAction) action = g_simple_action_new(name.c_str(), nullptr);
        // Each action owns a heap copy of the callback, deleted together with the signal's
        // closure.
        g_signal_connect_data(
            action, "activate", G_CALLBACK(onAnswerAction), new std::function<void(const std::string&)>(answer),
            [](gpointer data, GClosure*) { delete static_cast<std::function<void(const std::string&)>*>(data); },
            GConnectFlags{});
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
    }
    gtk_widget_insert_action_group(card, kActionGroup, G_ACTION_GROUP(group));

    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_GLOBAL);
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_autofree gchar* escapeAction = g_strconcat(kActionGroup, ".", escapeAnswer.c_str(), nullptr);
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                         gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType{}),
                                                          gtk_named_action_new(escapeAction)));
    gtk_widget_add_controller(card, keys);
}

}  // namespace

// Finds the window around `widget` and the outermost overlay between the two. The walk goes up to
// the root and overwrites its find each time, so for a view in overlay A inside overlay B the
// result is B. A widget outside any window gives an empty place, and callers must check for null.
QuestionPlace questionPlaceOf(GtkWidget* widget) {
    GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
    if (!root || !GTK_IS_WINDOW(root)) return {};
    QuestionPlace place{GTK_WINDOW(root), nullptr};
    for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
        if (GTK_IS_OVERLAY(w)) place.overlay = GTK_OVERLAY(w);
    }
    return place;
}

GtkWidget* questionMessage(const std::string& text, const char* name) {
    GtkWidget* message = namedWidget(wrappedLabel(text, theme::kBodyMediumClass), name);
    gtk_widget_set_margin_top(message, 16);
    return message;
}

GtkWidget* questionDetail(const std::string& text, const char* name, PangoEllipsizeMode ellipsize) {
    GtkWidget* detail = namedWidget(gtk_label_new(text.c_str()), name);
    gtk_widget_add_css_class(detail, theme::kLabelSmallClass);
    gtk_label_set_xalign(GTK_LABEL(detail), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(detail), ellipsize);
    gtk_label_set_single_line_mode(GTK_LABEL(detail), TRUE);
    // The label may be cut short, so the tooltip carries the whole text.
    gtk_widget_set_tooltip_text(detail, text.c_str());
    gtk_widget_set_margin_top(detail, 8);
    return detail;
}

// Makes Enter in a field give `answer`. The action is looked up from the widget through its
// ancestors, so the widget has to sit inside the card that carries the action group. The action's
// name is allocated here and freed when the handler goes.
void answerOnActivate(GtkWidget* widget, const char* answer) {
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(+[](GtkWidget* self, gpointer action) {
            gtk_widget_activate_action(self, static_cast<const char*>(action), nullptr);
        }),
        g_strconcat(kActionGroup, ".", answer, nullptr), [](gpointer data, GClosure*) { g_free(data); },
        GConnectFlags{});
}

// Null while the question still waits in the queue, and again once it has been taken down.
GtkWidget* AskedQuestion::card() const {
    const std::shared_ptr<Entry> entry = entry_.lock();
    return entry && entry->onScreen ? entry->card.get() : nullptr;
}

// True for a queued question as well as one on screen, until it is answered or withdrawn.
bool AskedQuestion::pending() const {
    const std::shared_ptr<Entry> entry = entry_.lock();
    return entry && entry->answered;
}

void AskedQuestion::withdraw() {
    const std::shared_ptr<Entry> entry = entry_.lock();
    if (!entry || !entry->answered) return;
    // Emptied before the removal, so the callback cannot run any more, even if the entry is
    // already on its way to settle().
    entry->answered = nullptr;
    if (const std::shared_ptr<PageQuestions> questions = questions_.lock()) questions->remove(entry);
}

// Gives the same questions for the same overlay each time, making them on first use, so that
// prompts of different kinds share one queue.
std::shared_ptr<PageQuestions> PageQuestions::of(GtkOverlay* overlay) {
    if (QuestionsHolder* holder = attached(overlay, kQuestionsKey)) return holder->questions;
    std::shared_ptr<PageQuestions> questions(new PageQuestions(overlay));
    attach(overlay, kQuestionsKey, std::make_unique<QuestionsHolder>(QuestionsHolder{questions}));
    g_signal_connect(overlay, "destroy", G_CALLBACK(onOverlayDestroyed), nullptr);
    return questions;
}

// Does nothing more if the overlay's destruction has already closed the questions.
PageQuestions::~PageQuestions() { close(); }

AskedQuestion PageQuestions::ask(PageQuestion question) {
    auto entry = std::make_shared<Entry>();
    // Sinking the floating reference makes the card the entry's own: it survives waiting in the
    // queue and being removed from the overlay.
    entry->card.reset(GTK_WIDGET(g_object_ref_sink(buildCard(question, entry->focus))));
    entry->escapeAnswer = question.escapeAnswer;
    entry->waits = question.waits;
    entry->pageWaits = question.pageWaits;
    entry->answered = std::move(question.answered);
    if (question.asker) {
        entry->hasAsker = true;
        g_weak_ref_set(&entry->asker, question.asker);
    }
    // Escape's answer comes first because it needs an action even when no button gives it. Repeats
    // are skipped: Escape "deny" with the buttons deny and allow yields deny, allow.
    std::vector<std::string> answers{entry->escapeAnswer};
    for (const QuestionButton& button : question.buttons) {
        if (std::find(answers.begin(), answers.end(), button.answer) == answers.end())
            answers.emplace_back(button.answer);
    }
    // The entry owns the card, and the card owns this callback, so a shared pointer here would be
    // a cycle that keeps both alive. The raw pointer is only compared with the question shown.
    addAnswers(entry->card.get(), answers, entry->escapeAnswer,
               [weak = weak_from_this(), raw = entry.get()](const std::string& answer) {
                   if (const std::shared_ptr<PageQuestions> questions = weak.lock())
                       questions->answerShown(raw, answer);
               });

    AskedQuestion asked;
    asked.questions_ = weak_from_this();
    asked.entry_ = entry;
    // Here the callback runs before ask() has returned, so a caller must be ready to be answered
    // before it holds the AskedQuestion.
    if (!overlay_ || (!entry->waits && busy())) {
        settle(entry, entry->escapeAnswer);
    } else {
        waiting_.push_back(std::move(entry));
    }
    showNext();
    return asked;
}

void PageQuestions::showNext() {
    // Holds this while an answer runs a prompt's code, which may end the window.
    const std::shared_ptr<PageQuestions> self = shared_from_this();
    // While an answer is being delivered (settling_ above 0) nothing new is shown; whoever called
    // settle() comes back here afterwards. The conditions are read again on each round, since
    // settling a dropped question may close the window or ask more.
    while (overlay_ && !shown_ && settling_ == 0 && !waiting_.empty()) {
        std::shared_ptr<Entry> next = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        if (next->hasAsker) {
            g_autoptr(GObject) asker = static_cast<GObject*>(g_weak_ref_get(&next->asker));
            // An asker that was destroyed, or that now sits under another overlay while its
            // question waited, gets the Escape answer instead of a card.
            if (!asker || questionPlaceOf(GTK_WIDGET(asker)).overlay != overlay_) {
                settle(next, next->escapeAnswer);
                continue;
            }
        }
        show(next);
    }
}

void PageQuestions::show(const std::shared_ptr<Entry>& entry) {
    shown_ = entry;
    entry->onScreen = true;
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(overlay_));
    // Read before the card takes the focus, or there would be nothing to return to in takeDown().
    g_weak_ref_set(&entry->focusBefore, root ? gtk_root_get_focus(root) : nullptr);
    gtk_overlay_add_overlay(overlay_, entry->card.get());
    if (entry->focus) gtk_widget_grab_focus(entry->focus);
    // The page needs watching only if it keeps running behind the card, hence the negation.
    if (watchObserver_) watchObserver_(!entry->pageWaits);
}

void PageQuestions::answerShown(const Entry* entry, const std::string& answer) {
    // Ignores an action from a card that is not the one shown, or whose question has already
    // ended.
    if (!shown_ || shown_.get() != entry || !shown_->answered) return;
    const std::shared_ptr<PageQuestions> self = shared_from_this();
    // Moved out and taken down before the callback runs, so the prompt's code finds no card of its
    // own left on screen.
    std::shared_ptr<Entry> answered = std::move(shown_);
    takeDown(*answered, true);
    settle(answered, answer);
    showNext();
}

void PageQuestions::takeDown(Entry& entry, bool giveFocusBack) {
    // Checked before onScreen is cleared, so the watch is switched off just once for each card
    // shown.
    if (entry.onScreen && watchObserver_) watchObserver_(false);
    entry.onScreen = false;
    GtkWidget* card = entry.card.get();
    // An overlay that is being destroyed may have let go of the card already.
    if (overlay_ && gtk_widget_get_parent(card) == GTK_WIDGET(overlay_)) gtk_overlay_remove_overlay(overlay_, card);
    g_autoptr(GtkWidget) focus = GTK_WIDGET(g_weak_ref_get(&entry.focusBefore));
    g_weak_ref_set(&entry.focusBefore, nullptr);
    // The earlier widget may have left its window in the meantime; it gets the focus only if it
    // still has a root.
    if (giveFocusBack && focus && gtk_widget_get_root(focus)) gtk_widget_grab_focus(focus);
}

void PageQuestions::settle(const std::shared_ptr<Entry>& entry, std::string_view answer) {
    // Taken first: the answer is given once, and the prompt's code may withdraw or ask.
    const std::function<void(std::string_view)> answered = std::exchange(entry->answered, nullptr);
    if (!answered) return;
    // A count, not a flag, because answers nest: a callback that asks a question which will not
    // wait may settle that one inside its own call. The count goes 1, 2, 1, and showNext() stays
    // held until the outer callback returns.
    ++settling_;
    answered(answer);
    --settling_;
}

// Takes a withdrawn question away without answering it. One on screen makes room for the next; one
// still queued is just dropped from the list.
void PageQuestions::remove(const std::shared_ptr<Entry>& entry) {
    if (shown_ == entry) {
        const std::shared_ptr<PageQuestions> self = shared_from_this();
        shown_.reset();
        takeDown(*entry, true);
        showNext();
        return;
    }
    std::erase(waiting_, entry);
}

void PageQuestions::close() {
    if (!overlay_) return;
    // Gathered in a list of their own, the shown one first and then the queue in order, because
    // callbacks may ask or withdraw while the list is walked. An entry withdrawn by an earlier
    // callback has no `answered` left, and settle() skips it.
    std::vector<std::shared_ptr<Entry>> open;
    if (shown_) {
        takeDown(*shown_, false);
        open.push_back(std::move(shown_));
    }
    // Cleared after the card is taken down, which needs it, and before any answer is given: a
    // question asked from a callback is then settled at once instead of being queued for a window
    // that is going.
    overlay_ = nullptr;
    for (auto& entry : waiting_) open.push_back(std::move(entry));
    waiting_.clear();
    for (const auto& entry : open) settle(entry, entry->escapeAnswer);
}

}  // namespace quorvel
