#include "webview/webkit/webkit_page_controls.hpp"

#include <memory>

#include "webview/webkit/webkit_page.hpp"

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
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebKitPageControls::onProcessTerminated), this);
    g_signal_connect(webkit_web_view_get_find_controller(view_), "counted-matches",
                     G_CALLBACK(&WebKitPageControls::onCountedMatches), this);
}

void WebKitPageControls::release() {
    if (!view_) return;
    WebKitWebView* view = std::exchange(view_, nullptr);
    g_signal_handlers_disconnect_by_data(view, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view), this);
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

void WebKitPageControls::print() {
    if (!view_) return;
    // Held until the next print or the view goes: the dialog may outlive this call.
    printing_.reset(webkit_print_operation_new(view_));
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_));
    // Runs until the dialog is answered; the print dialog appears among GTK's windows meanwhile.
    GListModel* windows = gtk_window_get_toplevels();
    const gulong watching = g_signal_connect(windows, "items-changed", G_CALLBACK(onWindowsChanged), nullptr);
    webkit_print_operation_run_dialog(printing_.get(), GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
    g_signal_handler_disconnect(windows, watching);
}

void WebKitPageControls::onWindowsChanged(GListModel* windows, guint position, guint, guint added, gpointer) {
    // WebKit destroys its print dialog itself once the dialog has answered. Closed by Escape or by
    // the window manager, the dialog would be destroyed by GTK first, and WebKit's own destroy
    // then hits a window that is gone (a GTK critical at every cancel). Hidden on close
    // instead, it is still there for WebKit to destroy.
    const GType printDialog = g_type_from_name("GtkPrintUnixDialog");
    for (guint i = position; printDialog && i < position + added; ++i) {
        g_autoptr(GObject) window = G_OBJECT(g_list_model_get_item(windows, i));
        if (window && g_type_is_a(G_OBJECT_TYPE(window), printDialog)) {
            gtk_window_set_hide_on_close(GTK_WINDOW(window), TRUE);
        }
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
