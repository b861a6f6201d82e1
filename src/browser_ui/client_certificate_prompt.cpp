/*
 * Queues servers' requests for a client certificate and puts one card at a time over the page for
 * them. request() answers at once from a choice already remembered for the host; otherwise it
 * queues the request, and askNext() lists the token certificates on a worker thread before
 * showCard() builds the card. answer() then takes the front request off the queue, loads the
 * selected certificate, gives waiting requests of the same host the same result and moves on, or
 * puts the request back with a Retry when loading fails. The front of waiting_, the open card in
 * asked_ and the subscription in withdrawn_ belong to the same request, so they have to change
 * together. requestPin() stands apart: it uses neither the queue nor the remembered choices.
 */
#include "browser_ui/client_certificate_prompt.hpp"

#include <exception>
#include <utility>
#include <vector>

#include "browser_ui/widget_helpers.hpp"
#include "platform/i18n.hpp"
#include "platform/task.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

using webview::ClientCertificateRequest;
using webview::ClientCertificateSource;

namespace {

// More waiting requests than anyone answers: a flood of them gets no certificate beyond it.
constexpr size_t kMostWaiting = 16;

// Runs `store`'s listing on a worker thread, then `done` on the main loop with what it found.
void listInBackground(ClientCertificateStore* store, std::function<void(std::vector<TokenCertificate>)> done) {
    // Carries the input to the worker and the result back. The task owns it through the destroy
    // function given to g_task_set_task_data, so it lives until the callback on the main loop has
    // run.
    struct Listing {
        ClientCertificateStore* store;
        std::function<void(std::vector<TokenCertificate>)> done;
        std::vector<TokenCertificate> found;
    };
    auto* listing = new Listing{store, std::move(done), {}};
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            // GTask runs this callback in the main context that was the thread's default when the
            // task was created, so `done` may touch widgets although the listing ran on another
            // thread.
            auto* finished = static_cast<Listing*>(g_task_get_task_data(G_TASK(result)));
            finished->done(std::move(finished->found));
        },
        nullptr);
    g_task_set_task_data(task, listing, [](gpointer data) { delete static_cast<Listing*>(data); });
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
        auto* work = static_cast<Listing*>(data);
        // The result is stored before g_task_return_boolean() hands the task back, so the worker
        // has finished with `found` by the time the callback moves it out.
        work->found = work->store->list();
        g_task_return_boolean(running, TRUE);
    });
    // Drops only this function's reference; GLib keeps the task alive while the thread runs and
    // until the callback has been called.
    g_object_unref(task);
}

// A long text is cut with an ellipsis instead of widening the card, so the tooltip carries it in
// full.
GtkWidget* rowLabel(const std::string& text, const char* styleClass) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_widget_add_css_class(label, styleClass);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_widget_set_tooltip_text(label, text.c_str());
    return label;
}

// One row of the list: the certificate's name, and below it where it is.
GtkWidget* certificateRow(const std::string& name, const std::string& detail) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_margin_top(box, 8);
    gtk_widget_set_margin_bottom(box, 8);
    gtk_widget_set_margin_start(box, 12);
    gtk_widget_set_margin_end(box, 12);
    gtk_box_append(GTK_BOX(box), rowLabel(name, theme::kBodyMediumClass));
    gtk_box_append(GTK_BOX(box), rowLabel(detail, theme::kLabelSmallClass));
    GtkWidget* row = gtk_list_box_row_new();
    gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), box);
    gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
    return row;
}

// g_path_get_basename() returns a newly allocated string; g_autofree releases it after the
// returned std::string has copied it. For "/home/me/id.p12" the result is "id.p12".
std::string baseName(const std::string& path) {
    g_autofree gchar* name = g_path_get_basename(path.c_str());
    return name;
}

}  // namespace

// The widgets of the card on screen and what each row of its list stands for.
struct ClientCertificatePrompts::Card {
    std::string host;
    std::vector<ClientCertificateSource> sources;  // by row index
    GtkWidget* list = nullptr;
    GtkWidget* password = nullptr;
    GtkWidget* remember = nullptr;
    // Cleared by answer(). A file dialog may still be up at that moment, and chooseFile() reads
    // this when the dialog returns so as not to add a row to an answered card.
    bool open = true;

    // Null when no row is selected. The pointer leads into `sources`, so a later add() can
    // invalidate it when the vector grows; use it before adding, or copy what it points to.
    const ClientCertificateSource* selected() const {
        GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(list));
        const int index = row ? gtk_list_box_row_get_index(row) : -1;
        return index >= 0 && static_cast<size_t>(index) < sources.size() ? &sources[index] : nullptr;
    }
    // The password field is for a file, the checkbox for a token's certificate.
    void update() const {
        // With nothing selected, `file` is false and `source` null: the password field is hidden
        // and the checkbox greyed out.
        const ClientCertificateSource* source = selected();
        const bool file = source && source->kind == ClientCertificateSource::Kind::File;
        gtk_widget_set_visible(password, file);
        gtk_widget_set_sensitive(remember, source && !file);
        // Unticks the box as well as disabling it: answer() reads its state whatever the kind of
        // source, and a tick left from a token row would have the file remembered across runs.
        if (file) gtk_check_button_set_active(GTK_CHECK_BUTTON(remember), FALSE);
    }
    // The row and its source are appended together, and neither is removed or reordered
    // afterwards, which is what lets selected() use the row index as the index into `sources`. The
    // row is built first because the move empties `source`. The list starts hidden and the first
    // call shows it.
    void add(ClientCertificateSource source, const std::string& detail) {
        gtk_list_box_append(GTK_LIST_BOX(list), certificateRow(source.name, detail));
        sources.push_back(std::move(source));
        gtk_widget_set_visible(list, TRUE);
    }
};

ClientCertificatePrompts::ClientCertificatePrompts(GtkOverlay* overlay, webview::ClientCertificateChoices& choices,
                                                   ClientCertificateStore* store, FileDialog* fileDialog)
    : questions_(PageQuestions::of(overlay)), choices_(choices), store_(store), fileDialog_(fileDialog) {}

// The flag goes down first, so that a token listing that comes back finds the prompts gone. Then
// the subscription and the card are dropped, and the queue is emptied with std::exchange before
// the requests are answered, so a call back into this object would find nothing waiting.
ClientCertificatePrompts::~ClientCertificatePrompts() {
    *alive_ = false;
    withdrawn_.cancel();
    asked_.withdraw();
    for (const auto& request : std::exchange(waiting_, {})) request->presentNone();
}

// Tries the remembered choice first, which needs no card. Only a host without a usable one reaches
// the queue.
void ClientCertificatePrompts::request(std::shared_ptr<ClientCertificateRequest> request, NativeView asker) {
    const std::string host = request->host();
    if (std::optional<webview::ChosenCertificate> chosen = choices_.chosen(host)) {
        if (chosen->loaded) {
            request->present(chosen->loaded);
            return;
        }
        // Kept from an earlier run: loaded again, or asked again when it is gone.
        try {
            // A remembered source without a loaded certificate is loaded with an empty password.
            // Remembering it again stores the loaded object, so the host's next request takes the
            // short path above.
            chosen->loaded = request->load(chosen->source, {});
            choices_.remember(host, *chosen, true);
            request->present(chosen->loaded);
            return;
        } catch (const std::exception& e) {
            g_message("the certificate kept for %s cannot be loaded: %s", host.c_str(), e.what());
            choices_.forget(host);
        }
    }
    // The count includes the request whose card is open: with 16 in the queue, the seventeenth is
    // answered with none straight away. The same happens when the window's questions are gone,
    // since no card could be shown.
    if (questions_.expired() || waiting_.size() >= kMostWaiting) {
        request->presentNone();
        return;
    }
    waiting_.push_back(
        Waiting{std::move(request), GlibPtr<GtkWidget>(asker ? GTK_WIDGET(g_object_ref(asker)) : nullptr)});
    // A size of 1 means the queue was empty, so nothing is being asked. With more, a card or a
    // listing is already under way for the front one, and answer() or the withdrawal handler gets
    // to this request later.
    if (waiting_.size() == 1) askNext(std::nullopt);
}

// Starts asking for the front request, and expects no card to be open. `retry` is set only when
// that same request has just failed to load a certificate; it travels through the listing to
// showCard().
void ClientCertificatePrompts::askNext(std::optional<Retry> retry) {
    withdrawn_.cancel();
    if (waiting_.empty()) return;
    if (questions_.expired()) {
        for (const auto& request : std::exchange(waiting_, {})) request->presentNone();
        return;
    }
    // Kept as a bare pointer and used only to compare with the front of the queue, never
    // dereferenced in the callbacks, because the request may be gone by the time they run.
    ClientCertificateRequest* first = waiting_.front().request.get();
    // The engine gave the request up (the load was stopped): its card goes, the next is asked.
    withdrawn_ = first->onWithdrawn([this, first] {
        if (waiting_.empty() || waiting_.front().request.get() != first) return;
        asked_.withdraw();
        waiting_.pop_front();
        askNext(std::nullopt);
    });
    if (!store_) {
        showCard({}, std::move(retry));
        return;
    }
    // The listing can outlast this object, so it holds `alive_` weakly and checks it before
    // touching a member.
    listInBackground(store_, [this, alive = std::weak_ptr<bool>(alive_), first,
                              retry = std::move(retry)](std::vector<TokenCertificate> tokens) mutable {
        // Three things may have changed meanwhile: the prompts were destroyed, the front request
        // is a different one, or a card is already pending. In each case these tokens are dropped.
        const std::shared_ptr<bool> living = alive.lock();
        // Withdrawn while the tokens were read: another request is asked by now.
        if (!living || !*living || waiting_.empty() || waiting_.front().request.get() != first || asked_.pending())
            return;
        showCard(std::move(tokens), std::move(retry));
    });
}

void ClientCertificatePrompts::showCard(std::vector<TokenCertificate> tokens, std::optional<Retry> retry) {
    const std::shared_ptr<PageQuestions> questions = questions_.lock();
    if (!questions || waiting_.empty()) return;
    ClientCertificateRequest& request = *waiting_.front().request;
    GtkWidget* asker = waiting_.front().asker.get();
    // Shared because the answer callback keeps the card alive while it is asked, whereas the
    // handlers connected to its own widgets hold it weakly and do nothing once it is gone.
    auto card = std::make_shared<Card>();
    card->host = request.host();

    std::vector<GtkWidget*> items{questionMessage(
        formatted(_("%s asks for a certificate to identify you."), card->host.c_str()), kCertificateMessageName)};
    if (retry) {
        items.push_back(questionMessage(formatted(_("That certificate could not be used: %s."), retry->problem.c_str()),
                                        "certificate-problem"));
    }
    card->list = namedWidget(gtk_list_box_new(), kCertificateListName);
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(card->list), GTK_SELECTION_BROWSE);
    // A click selects; Enter, or a double click, chooses.
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(card->list), FALSE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(card->list), GTK_ACCESSIBLE_PROPERTY_LABEL, _("Certificates"), -1);
    // Hidden until Card::add() puts in the first row, so that no empty frame is shown when there
    // are neither tokens nor a file.
    gtk_widget_set_visible(card->list, FALSE);
    for (TokenCertificate& token : tokens) {
        card->add({ClientCertificateSource::Kind::Token, std::move(token.uri), std::move(token.keyUri),
                   std::move(token.name)},
                  token.detail);
    }
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 240);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), card->list);
    gtk_widget_set_margin_top(scroller, 16);
    items.push_back(scroller);
    // Left out on a retry, where the card already says what went wrong. Moving the fields out of
    // the tokens above did not change the vector's size, so empty() still tells whether any were
    // found.
    if (tokens.empty() && !retry) {
        items.push_back(
            questionMessage(_("No certificate was found on your smart cards or tokens."), "certificate-none"));
    }

    GtkWidget* fileButton = nullptr;
    if (fileDialog_) {
        fileButton = namedWidget(gtk_button_new_with_label(_("Choose a file...")), kCertificateFileName);
        gtk_widget_add_css_class(fileButton, theme::kTextButtonClass);
        gtk_widget_set_halign(fileButton, GTK_ALIGN_START);
        gtk_widget_set_margin_top(fileButton, 8);
        onClicked(fileButton, [this, weak = std::weak_ptr<Card>(card), alive = std::weak_ptr<bool>(alive_)] {
            const std::shared_ptr<Card> shown = weak.lock();
            if (shown && alive.lock()) chooseFile(shown);
        });
        items.push_back(fileButton);
    }
    card->password = namedWidget(gtk_password_entry_new(), kCertificatePasswordName);
    gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(card->password), TRUE);
    g_object_set(card->password, "placeholder-text", _("Password of the file"), nullptr);
    gtk_accessible_update_property(GTK_ACCESSIBLE(card->password), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   _("Password of the file"), -1);
    gtk_widget_set_margin_top(card->password, 8);
    answerOnActivate(card->password, "choose");
    items.push_back(card->password);

    const std::string rememberText = formatted(_("Remember for %s after a restart"), card->host.c_str());
    card->remember = namedWidget(gtk_check_button_new_with_label(rememberText.c_str()), kCertificateRememberName);
    gtk_widget_add_css_class(card->remember, theme::kCheckboxClass);
    gtk_widget_add_css_class(card->remember, theme::kBodyMediumClass);
    gtk_widget_set_margin_top(card->remember, 8);
    items.push_back(card->remember);

    if (retry && retry->file) {
        // Copied before the source is moved into add(), which also needs the path as the row's
        // detail text.
        const std::string path = retry->file->location;
        card->add(std::move(*retry->file), path);
    }
    // The first one is selected, or the file that failed again, for its password.
    GtkListBoxRow* selected = gtk_list_box_get_row_at_index(
        GTK_LIST_BOX(card->list),
        retry && !card->sources.empty() && card->sources.back().kind == ClientCertificateSource::Kind::File
            ? static_cast<int>(card->sources.size()) - 1
            : 0);
    if (selected) gtk_list_box_select_row(GTK_LIST_BOX(card->list), selected);
    // Connected after the first selection, which therefore does not reach the handler; the
    // explicit update() below sets the password field and the checkbox for it. The weak pointer on
    // the heap is deleted along with the closure.
    g_signal_connect_data(
        card->list, "row-selected", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow*, gpointer data) {
            if (auto shown = static_cast<std::weak_ptr<Card>*>(data)->lock()) shown->update();
        }),
        new std::weak_ptr<Card>(card), [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Card>*>(data); },
        GConnectFlags{});
    g_signal_connect(card->list, "row-activated", G_CALLBACK(+[](GtkListBox* list, GtkListBoxRow*, gpointer) {
                         gtk_widget_activate_action(GTK_WIDGET(list), "prompt.choose", nullptr);
                     }),
                     nullptr);
    card->update();

    // A file needs its password typed, so that field gets the focus; a token's row takes it so
    // that Enter activates the row and chooses. Without rows it falls to the file button, which is
    // null when there is no file dialog.
    GtkWidget* focus = nullptr;
    if (selected) {
        const bool file = card->selected() && card->selected()->kind == ClientCertificateSource::Kind::File;
        focus = file ? card->password : GTK_WIDGET(selected);
    } else {
        focus = fileButton;
    }
    asked_ = questions->ask({
        .name = kCertificatePromptName,
        .maxWidth = kCertificatePromptMaxWidth,
        .title = _("Choose a certificate"),
        .titleName = kCertificateTitleName,
        .items = std::move(items),
        .buttons = {{"cancel", _("Cancel"), kCertificateCancelName}, {"choose", _("Choose"), kCertificateChooseName}},
        .focusAnswer = "cancel",
        .focusItem = focus,
        .escapeAnswer = "cancel",
        .asker = asker,
        .answered = [this, card](std::string_view choice) { answer(card, choice); },
    });
}

void ClientCertificatePrompts::chooseFile(const std::shared_ptr<Card>& card) {
    // The lambda captures nothing and takes its data as parameters: it is a temporary that is gone
    // while the coroutine is suspended, whereas parameters are copied into the coroutine's frame.
    // The card is held weakly, so an open dialog does not keep it alive.
    spawn([](FileDialog* dialog, std::weak_ptr<Card> weak, std::weak_ptr<bool> alive) -> Task<void> {
        std::optional<std::string> path;
        try {
            path = co_await dialog->chooseFile(FileFilter{_("Certificates (PKCS#12, PEM)"), {"p12", "pfx", "pem"}});
        } catch (const std::exception& e) {
            g_warning("the file dialog failed: %s", e.what());
        }
        const std::shared_ptr<Card> shown = weak.lock();
        // The user may have answered the card, or the window may have closed, while the dialog was
        // up. A dialog that failed ends here too, with no path.
        if (!path || !shown || !shown->open || !alive.lock()) co_return;
        shown->add({ClientCertificateSource::Kind::File, *path, {}, baseName(*path)}, *path);
        gtk_list_box_select_row(
            GTK_LIST_BOX(shown->list),
            gtk_list_box_get_row_at_index(GTK_LIST_BOX(shown->list), static_cast<int>(shown->sources.size()) - 1));
        shown->update();
        gtk_widget_grab_focus(shown->password);
    }(fileDialog_, card, alive_));
}

// Takes the front request out of the queue before doing anything with it, and ends by calling
// askNext() on each path that had one. The subscription is cancelled first, as the request is
// being settled here and its withdrawal must no longer pop the queue.
void ClientCertificatePrompts::answer(const std::shared_ptr<Card>& card, std::string_view choice) {
    card->open = false;
    withdrawn_.cancel();
    if (waiting_.empty()) return;
    Waiting asked = std::move(waiting_.front());
    waiting_.pop_front();
    // "choose" with no row selected gives null as well and is treated like a Cancel.
    const ClientCertificateSource* source = choice == "choose" ? card->selected() : nullptr;
    if (!source) {
        // None, and not remembered: the server's next request asks again. The requests of the
        // same server waiting behind it belong to the same load.
        asked->presentNone();
        settleWaiting(card->host, nullptr);
        askNext(std::nullopt);
        return;
    }
    std::string password = gtk_editable_get_text(GTK_EDITABLE(card->password));
    // Emptied before load() is tried, so the text does not stay in the widget whether loading
    // succeeds or throws.
    gtk_editable_set_text(GTK_EDITABLE(card->password), "");
    std::shared_ptr<webview::ClientCertificate> loaded;
    try {
        loaded = asked->load(*source, password);
    } catch (const std::exception& e) {
        password.assign(password.size(), '\0');
        // Asked again, saying why; the file stays in the list for another password.
        waiting_.push_front(std::move(asked));
        Retry retry{e.what(), std::nullopt};
        // Only a file is carried over, by copy, since `source` points into the old card. Tokens
        // need no such help: askNext() lists them afresh.
        if (source->kind == ClientCertificateSource::Kind::File) retry.file = *source;
        askNext(std::move(retry));
        return;
    }
    password.assign(password.size(), '\0');
    const bool acrossRuns = gtk_check_button_get_active(GTK_CHECK_BUTTON(card->remember));
    choices_.remember(card->host, {*source, loaded}, acrossRuns);
    asked->present(loaded);
    settleWaiting(card->host, loaded);
    askNext(std::nullopt);
}

// The requests of `host` that wait get the same answer.
void ClientCertificatePrompts::settleWaiting(const std::string& host,
                                             const std::shared_ptr<webview::ClientCertificate>& certificate) {
    // Removes the matches and keeps the others in order. If hosts b, a, c wait when a's card is
    // answered, the waiting a gets that answer too and b is asked next.
    std::erase_if(waiting_, [&](const Waiting& other) {
        if (other->host() != host) return false;
        certificate ? other->present(certificate) : other->presentNone();
        return true;
    });
}

void ClientCertificatePrompts::requestPin(webview::CertificatePinRequest request, NativeView asker) {
    GtkWidget* view = asker;
    // The card goes over the window of the asking view, found from the view itself and not from
    // the overlay given to the constructor. Where no overlay is found the request is still
    // answered, with no PIN.
    GtkOverlay* overlay = questionPlaceOf(view).overlay;
    if (!overlay) {
        if (request.answer) request.answer(std::nullopt);
        return;
    }
    std::string message =
        formatted(_("%s asks for your certificate: enter the PIN of the smart card or token that holds it."),
                  request.host.c_str());
    // The two notes are independent: after a wrong PIN with one try left, the message begins with
    // the first and ends with the second.
    if (request.retry) message = std::string(_("The PIN was not right.")) + " " + message;
    if (request.finalTry) message += std::string(" ") + _("One more wrong PIN locks it.");
    GtkWidget* entry = namedWidget(gtk_password_entry_new(), kCertificatePinEntryName);
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL, _("PIN"), -1);
    gtk_widget_set_margin_top(entry, 16);
    answerOnActivate(entry, "ok");
    PageQuestions::of(overlay)->ask({
        .name = kCertificatePinPromptName,
        .maxWidth = kCertificatePromptMaxWidth,
        .title = _("Enter the PIN"),
        .titleName = kCertificatePinTitleName,
        .items = {questionMessage(message, kCertificatePinMessageName), entry},
        .buttons = {{"cancel", _("Cancel"), kCertificatePinCancelName}, {"ok", _("OK"), kCertificatePinOkName}},
        .focusAnswer = "cancel",
        .focusItem = entry,
        .escapeAnswer = "cancel",
        .asker = view,
        .answered =
            [answer = std::move(request.answer), entry](std::string_view choice) {
                // Stays empty for a Cancel, which differs from OK on an empty field: that passes
                // on an empty string. The field is cleared before the answer is given.
                std::optional<std::string> pin;
                if (choice == "ok") pin = gtk_editable_get_text(GTK_EDITABLE(entry));
                gtk_editable_set_text(GTK_EDITABLE(entry), "");
                if (answer) answer(std::move(pin));
            },
    });
}

}  // namespace quorvel
