#include "browser_ui/window_closing.hpp"

#include <memory>
#include <vector>

#include "browser_ui/widget_helpers.hpp"
#include "platform/glib_ptr.hpp"

namespace quorvel {

namespace {

struct Closing {
    std::function<webview::Page*()> page;
    bool endsProgram = false;
    bool asking = false;  // its page is being asked
    bool agreed = false;  // its page agreed: the next close goes through
};
inline constexpr ObjectKey<Closing> kClosingKey{"quorvel-window-closing"};

// Whether the program is being ended, on the application: one round of questions at a time.
// Set on the application while its windows are asked whether the program may end.
struct Quitting {};
inline constexpr ObjectKey<Quitting> kQuittingKey{"quorvel-quitting"};

using WeakWindow = GlibWeak<GtkWindow>;

// Asks the page of `window` (if it still exists), and closes nothing. True: it may close.
Task<bool> asks(WeakWindow& window) {
    webview::Page* page = nullptr;
    Closing* closing = nullptr;
    if (GlibPtr<GtkWindow> shown = window.get()) {
        closing = attached(shown.get(), kClosingKey);
        page = closing && closing->page ? closing->page() : nullptr;
    }
    if (!page || closing->asking) co_return page == nullptr;
    closing->asking = true;
    const bool agreed = co_await page->askToClose();
    // The window may have gone meanwhile, taking its state along.
    if (GlibPtr<GtkWindow> shown = window.get()) {
        if (Closing* still = attached(shown.get(), kClosingKey)) still->asking = false;
    }
    co_return agreed;
}

void closeAgreed(GtkWindow* window) {
    if (Closing* closing = attached(window, kClosingKey)) closing->agreed = true;
    gtk_window_destroy(window);
}

Task<void> closeOne(std::shared_ptr<WeakWindow> window) {
    if (!co_await asks(*window)) co_return;
    if (GlibPtr<GtkWindow> shown = window->get()) closeAgreed(shown.get());
}

Task<void> quitAll(GlibPtr<GtkApplication> app) {
    // The popups first, the main window last: it ends the program.
    std::vector<std::unique_ptr<WeakWindow>> windows;
    std::unique_ptr<WeakWindow> main;
    for (GList* each = gtk_application_get_windows(app.get()); each; each = each->next) {
        auto* window = GTK_WINDOW(each->data);
        Closing* closing = attached(window, kClosingKey);
        auto weak = std::make_unique<WeakWindow>(window);
        if (closing && closing->endsProgram) {
            main = std::move(weak);
        } else {
            windows.push_back(std::move(weak));
        }
    }
    if (main) windows.push_back(std::move(main));
    bool agreed = true;
    for (auto& window : windows) {
        if (!co_await asks(*window)) {
            agreed = false;
            break;
        }
    }
    detach(app.get(), kQuittingKey);
    if (!agreed) co_return;
    for (auto& window : windows) {
        if (GlibPtr<GtkWindow> shown = window->get()) closeAgreed(shown.get());
    }
}

gboolean onCloseRequest(GtkWindow* window, gpointer) {
    Closing* closing = attached(window, kClosingKey);
    if (!closing || closing->agreed) return FALSE;
    if (closing->endsProgram) {
        quitAsking(window);
    } else {
        spawn(closeOne(std::make_shared<WeakWindow>(window)));
    }
    return TRUE;
}

}  // namespace

void askBeforeClosing(GtkWindow* window, std::function<webview::Page*()> page, bool endsProgram) {
    attach(window, kClosingKey, std::make_unique<Closing>(Closing{std::move(page), endsProgram}));
    g_signal_connect(window, "close-request", G_CALLBACK(onCloseRequest), nullptr);
}

void quitAsking(GtkWindow* window) {
    GtkApplication* app = gtk_window_get_application(window);
    if (!app) {
        gtk_window_close(window);
        return;
    }
    if (attached(app, kQuittingKey)) return;
    attach(app, kQuittingKey, std::make_unique<Quitting>());
    spawn(quitAll(GlibPtr<GtkApplication>(GTK_APPLICATION(g_object_ref(app)))));
}

}  // namespace quorvel
