#include "webview/webkit/webkit_page_controls.hpp"

#include <memory>

#include "webview/webkit/webkit_page.hpp"
#include "webview/webview_navigation_policy.hpp"

namespace quorvel::webview {

namespace {

// Matches counted at most, as a find bar can show them; a page with more says this many.
constexpr guint kMaxFindMatches = 1000;

// WebKit 2.50 was seen to report the page closing a moment after the user chose to stay
// (in some runs, about 0.2 s later); a close that soon after is taken for that, not for the
// page closing itself, so that Stay keeps the window.
constexpr gint64 kStayHoldsUs = gint64{2} * G_USEC_PER_SEC;

std::string nullToEmpty(const char* text) { return text ? text : ""; }

}  // namespace

void WebKitPageControls::settleClose(bool agreed) {
    if (!pendingClose_) return;
    const Deferred<bool> answer = *std::exchange(pendingClose_, std::nullopt);
    // The answer is given last, since it may close the window at once.
    answer.resolve(agreed);
}

void WebKitPageControls::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    // Nothing is left to ask.
    static_cast<WebKitPageControls*>(data)->settleClose(true);
}

void WebKitPageControls::beforeUnloadAnswered(bool leave) {
    // A yes is reported by the engine itself ("close"), once the page has unloaded.
    if (leave) return;
    if (pendingClose_) stayedAt_ = g_get_monotonic_time();
    settleClose(false);
}

void WebKitPageControls::attach(WebKitWebView* view) {
    release();
    view_ = view;
    if (!view_) return;
    g_signal_connect(view_, "close", G_CALLBACK(&WebKitPageControls::onClose), this);
    g_signal_connect(view_, "print", G_CALLBACK(&WebKitPageControls::onPagePrint), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebKitPageControls::onProcessTerminated), this);
    g_signal_connect(webkit_web_view_get_find_controller(view_), "counted-matches",
                     G_CALLBACK(&WebKitPageControls::onCountedMatches), this);
}

void WebKitPageControls::release() {
    if (!view_) return;
    WebKitWebView* view = std::exchange(view_, nullptr);
    g_signal_handlers_disconnect_by_data(view, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view), this);
    stopWatching();
    if (guint later = std::exchange(printLater_, 0)) g_source_remove(later);
    printAsked_ = false;
    // A dialog still up ends its loop: WebKit, whose loop holds a reference of its own to the
    // print operation, returns as if it had been cancelled.
    if (GtkWidget* dialog = std::exchange(printDialog_, nullptr)) {
        g_signal_handlers_disconnect_by_data(dialog, this);
        gtk_window_close(GTK_WINDOW(dialog));
    }
    if (guint later = std::exchange(printGoneLater_, 0)) g_source_remove(later);
    for (const Deferred<bool>& waiting : std::exchange(printGone_, {})) waiting.resolve(true);
    printing_.reset();
    settleClose(true);
}

void WebKitPageControls::reloadPage(bool bypassCache) {
    if (!view_) return;
    page_.userStartsLoad();
    if (bypassCache) {
        webkit_web_view_reload_bypass_cache(view_);
    } else {
        webkit_web_view_reload(view_);
    }
}

void WebKitPageControls::goBack() {
    if (!view_ || !webkit_web_view_can_go_back(view_)) return;
    page_.userStartsLoad();
    webkit_web_view_go_back(view_);
}

void WebKitPageControls::goForward() {
    if (!view_ || !webkit_web_view_can_go_forward(view_)) return;
    page_.userStartsLoad();
    webkit_web_view_go_forward(view_);
}

void WebKitPageControls::print() { runPrintDialog(false); }

void WebKitPageControls::runPrintDialog(bool byPage) {
    // One print dialog at a time, and none for a window that is closing.
    if (!view_ || printDialog_ || closing_) return;
    // Held until the next print or the view goes: printing goes on after the dialog. The loop
    // below holds one of its own, since the view may go while it runs.
    printing_.reset(webkit_print_operation_new(view_));
    const GlibPtr<WebKitPrintOperation> running(WEBKIT_PRINT_OPERATION(g_object_ref(printing_.get())));
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_));
    watchForPrintDialog(byPage);
    // Runs until the dialog is answered.
    webkit_print_operation_run_dialog(running.get(), GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
}

gboolean WebKitPageControls::onPagePrint(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    auto* self = static_cast<WebKitPageControls*>(data);
    // Answered at once (TRUE: no dialog): while one of the view's prints is under way, while
    // its window closes, and once the user stopped the page's dialogs.
    if (self->printing() || self->closing_ || self->pendingClose_ || self->page_.dialogsSilenced()) return TRUE;
    if (std::function<void()> silence = self->page_.dialogSilencer()) {
        self->askBeforePagePrint(std::move(silence));
        return TRUE;
    }
    // WebKit's own dialog, for the frame that asked; the page's print() waits for it.
    self->watchForPrintDialog(true);
    return FALSE;
}

namespace {

// The answer to the card before a page's print; a card dropped unanswered is a Cancel.
class PrintQuestion {
public:
    explicit PrintQuestion(std::function<void(bool)> answer) : answer_(std::move(answer)) {}
    ~PrintQuestion() { answer(false); }
    PrintQuestion(const PrintQuestion&) = delete;
    PrintQuestion& operator=(const PrintQuestion&) = delete;
    void answer(bool print) {
        if (auto answer = std::exchange(answer_, {})) answer(print);
    }

private:
    std::function<void(bool)> answer_;
};

}  // namespace

void WebKitPageControls::askBeforePagePrint(std::function<void()> silence) {
    printAsked_ = true;
    ScriptDialogRequest request;
    request.kind = ScriptDialogKind::Print;
    const char* uri = webkit_web_view_get_uri(view_);
    request.origin = uri ? webOriginOf(uri) : std::nullopt;
    request.silence = std::move(silence);
    // The answer may come after the page is gone: it finds the page again by its view.
    auto asking = std::make_shared<GlibPtr<WebKitWebView>>(WEBKIT_WEB_VIEW(g_object_ref(view_)));
    WebKitPageHost* host = &page_.host();
    auto question = std::make_shared<PrintQuestion>([asking, host](bool print) {
        WebKitPageState* page = host->pageOf(asking->get());
        if (!page) return;
        WebKitPageControls& controls = page->controls;
        controls.printAsked_ = false;
        if (!print) {
            page->dialogAnswered();
            return;
        }
        // After the click's own handling: the print dialog runs a loop of its own.
        if (!controls.printLater_) {
            controls.printLater_ = g_idle_add(
                [](gpointer data) {
                    auto* self = static_cast<WebKitPageControls*>(data);
                    self->printLater_ = 0;
                    self->runPrintDialog(true);
                    return G_SOURCE_REMOVE;
                },
                &controls);
        }
    });
    request.answer = [question](bool accepted, const std::string&) { question->answer(accepted); };
    page_.events().scriptDialog.emit(request);
}

void WebKitPageControls::watchForPrintDialog(bool byPage) {
    stopWatching();
    printByPage_ = byPage;
    // WebKit makes its dialog before its loop runs: the first time the loop runs, the dialog is
    // there or none will come (a print the engine answered itself).
    watching_ = g_signal_connect(gtk_window_get_toplevels(), "items-changed", G_CALLBACK(onWindowsChanged), this);
    watchEnds_ = g_idle_add(
        [](gpointer data) {
            auto* self = static_cast<WebKitPageControls*>(data);
            self->watchEnds_ = 0;
            self->stopWatching();
            return G_SOURCE_REMOVE;
        },
        this);
}

void WebKitPageControls::stopWatching() {
    if (gulong watching = std::exchange(watching_, 0))
        g_signal_handler_disconnect(gtk_window_get_toplevels(), watching);
    if (guint ends = std::exchange(watchEnds_, 0)) g_source_remove(ends);
}

void WebKitPageControls::onWindowsChanged(GListModel* windows, guint position, guint, guint added, gpointer data) {
    auto* self = static_cast<WebKitPageControls*>(data);
    const GType printDialog = g_type_from_name("GtkPrintUnixDialog");
    for (guint i = position; printDialog && i < position + added; ++i) {
        g_autoptr(GObject) window = G_OBJECT(g_list_model_get_item(windows, i));
        if (!window || !g_type_is_a(G_OBJECT_TYPE(window), printDialog)) continue;
        // WebKit destroys its print dialog itself once the dialog has answered. Closed by
        // Escape or by the window manager, the dialog would be destroyed by GTK first, and
        // WebKit's own destroy then hits a window that is gone (a GTK critical at every
        // cancel). Hidden on close instead, it is still there for WebKit to destroy.
        gtk_window_set_hide_on_close(GTK_WINDOW(window), TRUE);
        self->stopWatching();
        self->printDialog_ = GTK_WIDGET(window);
        g_signal_connect(window, "destroy", G_CALLBACK(onPrintDialogGone), self);
        self->page_.events().printDialog.emit(self->printDialog_);
        return;
    }
}

void WebKitPageControls::onPrintDialogGone(GtkWidget*, gpointer data) {
    auto* self = static_cast<WebKitPageControls*>(data);
    self->printDialog_ = nullptr;
    if (std::exchange(self->printByPage_, false)) self->page_.dialogAnswered();
    // WebKit destroys the dialog in its loop's last steps: a question to close that waits goes
    // on once they are over.
    if (!self->printGone_.empty() && !self->printGoneLater_) {
        self->printGoneLater_ = g_idle_add(
            [](gpointer data) {
                auto* self = static_cast<WebKitPageControls*>(data);
                self->printGoneLater_ = 0;
                for (const Deferred<bool>& waiting : std::exchange(self->printGone_, {})) waiting.resolve(true);
                return G_SOURCE_REMOVE;
            },
            self);
    }
}

double WebKitPageControls::zoomLevel() const { return view_ ? webkit_web_view_get_zoom_level(view_) : 1.0; }

void WebKitPageControls::setZoomLevel(double level) {
    if (view_) webkit_web_view_set_zoom_level(view_, level);
}

void WebKitPageControls::find(const std::string& text, bool backwards) {
    if (!view_) return;
    WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
    if (finding_ && text == nullToEmpty(webkit_find_controller_get_search_text(finder))) {
        if (backwards) {
            webkit_find_controller_search_previous(finder);
        } else {
            webkit_find_controller_search_next(finder);
        }
        page_.events().findMatches.emit(matchCount_);
        return;
    }
    finding_ = true;
    guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    if (backwards) options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
    webkit_find_controller_search(finder, text.c_str(), options, kMaxFindMatches);
    // The search itself reports a count only when it found something; this reports one always.
    webkit_find_controller_count_matches(finder, text.c_str(), options, kMaxFindMatches);
}

void WebKitPageControls::finishFind() {
    if (!view_ || !finding_) return;
    finding_ = false;
    matchCount_ = 0;
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_));
}

Task<bool> WebKitPageControls::askToClose() {
    const std::weak_ptr<int> alive = life_;
    closing_ = true;
    if (printDialog_) {
        // Dismissed first; the page is asked once WebKit's loop for the dialog is over (the
        // page's print() waits for it). A card before a print does not hold the page.
        Deferred<bool> gone;
        printGone_.push_back(gone);
        gtk_window_close(GTK_WINDOW(printDialog_));
        co_await gone;
        if (alive.expired()) co_return true;
    }
    const bool agreed = co_await askPage();
    if (!alive.expired()) closing_ = false;
    co_return agreed;
}

Task<bool> WebKitPageControls::askPage() {
    WebKitWebView* view = view_;
    // No page, or one that cannot answer: nothing to wait for.
    if (!view || !webkit_web_view_get_uri(view) || !webkit_web_view_get_is_web_process_responsive(view)) {
        co_return true;
    }
    // One question at a time: the page is asked already.
    if (pendingClose_) co_return false;
    Deferred<bool> answer;
    pendingClose_ = answer;
    webkit_web_view_try_close(view);
    co_return co_await answer;
}

void WebKitPageControls::onCountedMatches(WebKitFindController*, guint count, gpointer data) {
    auto* self = static_cast<WebKitPageControls*>(data);
    self->matchCount_ = count;
    self->page_.events().findMatches.emit(count);
}

void WebKitPageControls::onClose(WebKitWebView*, gpointer data) {
    auto* self = static_cast<WebKitPageControls*>(data);
    if (self->pendingClose_) {
        self->settleClose(true);
        return;
    }
    if (self->stayedAt_ != 0 && g_get_monotonic_time() - self->stayedAt_ < kStayHoldsUs) {
        g_debug("a close right after the user chose to stay is ignored");
        return;
    }
    self->page_.events().closedItself.emit();
}

}  // namespace quorvel::webview
