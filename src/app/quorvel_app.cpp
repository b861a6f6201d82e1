/*
 * Builds the main GTK window around one shell screen and keeps the window's title current.
 * openWindow attaches the shell, and the title's parts unless the title is fixed, to the window
 * under typed keys; the static functions find them again from the window alone. Page titles arrive
 * through the shell's observer, are stored, and reach the window through retitle.
 */
#include "app/quorvel_app.hpp"

#include "app/app_shell.hpp"
#include "app/web_view_widget.hpp"
#include "app/window_state.hpp"
#include "browser_ui/page_features.hpp"
#include "browser_ui/widget_helpers.hpp"
#include "browser_ui/window_notice.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

namespace {
inline constexpr ObjectKey<AppShell> kShellKey{"quorvel-app-shell"};
// The window's page title and what goes before it, kept to compose the window's title.
struct Title {
    std::string page;
    std::function<std::string()> prefix;
};
inline constexpr ObjectKey<Title> kTitleKey{"quorvel-app-title"};
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 820;
}  // namespace

GtkWindow* QuorvelApp::openWindow(GtkApplication* app, const std::string& startUrl) const {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), fixedTitle ? fixedTitle->c_str() : kTitle);
    gtk_window_set_icon_name(GTK_WINDOW(window), kApplicationId);
    if (windowStateFile.empty()) {
        gtk_window_set_default_size(GTK_WINDOW(window), kDefaultWidth, kDefaultHeight);
    } else {
        rememberWindowState(GTK_WINDOW(window), app, windowStateFile, kDefaultWidth, kDefaultHeight);
    }
    theme::installMaterialTheme(gtk_widget_get_display(window));

    AppShell* shell = &attach(window, kShellKey, std::make_unique<AppShell>(process, entryUrl, startUrl));
    if (onShellReport) shell->setReportObserver(onShellReport);
    // The task switcher tells the program's windows apart by their titles.
    if (!fixedTitle) {
        // Attached only when the title may change: retitle takes a missing entry as a fixed title.
        // It must be there before the observer runs, which uses the lookup's result unchecked.
        attach(window, kTitleKey, std::make_unique<Title>(Title{{}, titlePrefix}));
        shell->setTitleObserver([window](const std::string& title) {
            attached(window, kTitleKey)->page = title;
            retitle(GTK_WINDOW(window));
        });
    }
    if (features) {
        attachPageFeatures(
            GTK_WINDOW(window), shell->widget(), *features,
            {[shell]() -> webview::Page* { return webViewControllerOf(shell->webContainerWidget()); }, true});
        // What the page asks is asked in this window, the new page's after a Retry.
        shell->setPageObserver([window](webview::Page* page) { followPage(GTK_WINDOW(window), page); });
    } else {
        gtk_window_set_child(GTK_WINDOW(window), shell->widget());
        attachWindowNotice(GTK_WINDOW(window), GTK_OVERLAY(shell->widget()));
    }
    gtk_window_present(GTK_WINDOW(window));
    return GTK_WINDOW(window);
}

AppShell* QuorvelApp::shellOf(GtkWindow* window) { return attached(window, kShellKey); }

void QuorvelApp::retitle(GtkWindow* window) {
    const Title* title = attached(window, kTitleKey);
    if (!title) return;  // a title of its own
    std::string shown = title->prefix ? title->prefix() : std::string();
    // With a prefix of "(3) " and a page titled Inbox this shows "(3) Inbox"; while the page's
    // title is empty, "(3) quorvel".
    shown += title->page.empty() ? kTitle : title->page;
    gtk_window_set_title(window, shown.c_str());
}

GtkWindow* QuorvelApp::mainWindowOf(GtkApplication* app) {
    // A window counts as the main one when a shell is attached to it, so others of the application
    // are passed over; with several, the first in GTK's list is returned.
    for (GList* each = gtk_application_get_windows(app); each; each = each->next) {
        if (shellOf(GTK_WINDOW(each->data))) return GTK_WINDOW(each->data);
    }
    return nullptr;
}

}  // namespace quorvel
