#include "webview/webkit/webkit_context_menu.hpp"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/i18n.hpp"
#include "webview/webkit/webkit_clipboard.hpp"
#include "webview/webkit/webkit_downloads.hpp"
#include "webview/webkit/webkit_page.hpp"
#include "webview/webview_navigation_policy.hpp"

namespace quorvel::webview {

namespace {

using Run = std::function<void()>;

// An action that runs `run` when chosen. Each item of one menu needs a name of its own:
// WebKit keeps the menu's actions in one group, by name.
GSimpleAction* newMenuAction(const char* name, Run run) {
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    g_signal_connect_data(
        action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) { (*static_cast<Run*>(data))(); }),
        new Run(std::move(run)), [](gpointer data, GClosure*) { delete static_cast<Run*>(data); }, GConnectFlags{});
    return action;
}

gint positionOf(WebKitContextMenu* menu, WebKitContextMenuAction stock) {
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
        if (webkit_context_menu_item_get_stock_action(webkit_context_menu_get_item_at_position(menu, i)) == stock) {
            return static_cast<gint>(i);
        }
    }
    return -1;
}

// "Open Link in New Window" on a link to another site: the engine would open that site in a
// window of this program, where a click on the same link opens the user's browser. The item
// goes where the click goes, by the same rule.
void sendOtherSitesLinksOut(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                            WebKitPageState* page) {
    const gint at = positionOf(menu, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW);
    const char* uri = webkit_hit_test_result_get_link_uri(hit);
    if (at < 0 || !uri) return;
    const OutsideLink link = outsideLinkOf(view, uri, true);
    if (newWindowPlace(link.origin, link.url, true) != NewWindowPlace::Browser) return;
    g_autoptr(GSimpleAction) action =
        newMenuAction("quorvel-open-in-browser", [page, link] { page->events().outsideLink.emit(link); });
    webkit_context_menu_remove(menu, webkit_context_menu_get_item_at_position(menu, static_cast<guint>(at)));
    webkit_context_menu_insert(
        menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), _("Open Link in Browser"), nullptr), at);
}

// Where the page keeps the last answer to whether a command can run. (A name of its own: clang-format
// 14 and 19 lay out a pointer to member differently.)
using CanRunFlag = bool WebKitPageState::*;

struct EditCommand {
    const char* name;     // of the menu's action
    const char* command;  // the engine's
    CanRunFlag can;
};
const EditCommand kUndoRedo[] = {{"quorvel-undo", WEBKIT_EDITING_COMMAND_UNDO, &WebKitPageState::canUndo},
                                 {"quorvel-redo", WEBKIT_EDITING_COMMAND_REDO, &WebKitPageState::canRedo}};

// Asks the engine whether `edit` can run in `view` now; the answer is kept by the view's page
// (if it still has one when the answer comes) and, when the menu is given, enables its action.
void askCanRun(WebKitPageHost& host, WebKitWebView* view, const EditCommand& edit, GSimpleAction* action) {
    struct Asking {
        WebKitPageHost* host;
        CanRunFlag can;
        GSimpleAction* action;  // a reference, or null
    };
    webkit_web_view_can_execute_editing_command(
        view, edit.command, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
            const gboolean can =
                webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (WebKitPageState* page = asking->host->pageOf(WEBKIT_WEB_VIEW(source)))
                page->*asking->can = can != FALSE;
            if (!asking->action) return;
            g_simple_action_set_enabled(asking->action, can);
            g_object_unref(asking->action);
        },
        new Asking{&host, edit.can, action ? G_SIMPLE_ACTION(g_object_ref(action)) : nullptr});
}

// The engine answers whether Undo and Redo can run only later, after the menu has shown. The
// question goes out with the press of the menu's button already, so that the menu opens with
// the answer (and the keyboard on its first available item), not with both greyed out.
void onMenuButton(GtkGestureClick* gesture, int, double, double, gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture)));
    for (const EditCommand& edit : kUndoRedo) askCanRun(*static_cast<WebKitPageHost*>(data), view, edit, nullptr);
}

// Undo and Redo lead the field's editing items (after the spelling suggestions).
void addUndoRedo(WebKitPageState& page, WebKitWebView* view, WebKitContextMenu* menu) {
    gint at = positionOf(menu, WEBKIT_CONTEXT_MENU_ACTION_CUT);
    if (at < 0) at = positionOf(menu, WEBKIT_CONTEXT_MENU_ACTION_PASTE);
    if (at < 0) at = 0;
    const char* labels[] = {_("Undo"), _("Redo")};
    webkit_context_menu_insert(menu, webkit_context_menu_item_new_separator(), at);
    for (int i = 1; i >= 0; --i) {
        const EditCommand& edit = kUndoRedo[i];
        const char* command = edit.command;
        // The view outlives its menu; the action runs only while the menu shows.
        g_autoptr(GSimpleAction) action =
            newMenuAction(edit.name, [view, command] { webkit_web_view_execute_editing_command(view, command); });
        g_simple_action_set_enabled(action, page.*edit.can);
        askCanRun(page.host(), view, edit, action);
        webkit_context_menu_insert(menu,
                                   webkit_context_menu_item_new_from_gaction(G_ACTION(action), labels[i], nullptr), at);
    }
}

// Paste through the program, as the paste keys do, so that the page gets what the clipboard
// holds (an image, its types) and not only what the engine reads of it.
void pasteThroughProgram(WebKitWebView* view, WebKitContextMenu* menu) {
    const gint at = positionOf(menu, WEBKIT_CONTEXT_MENU_ACTION_PASTE);
    if (at < 0) return;
    WebKitContextMenuItem* stock = webkit_context_menu_get_item_at_position(menu, static_cast<guint>(at));
    GAction* stockAction = webkit_context_menu_item_get_gaction(stock);
    const bool enabled = !stockAction || g_action_get_enabled(stockAction);
    // The view outlives its menu; the action runs only while the menu shows.
    g_autoptr(GSimpleAction) action = newMenuAction("quorvel-paste", [view] { pasteFromClipboard(view); });
    g_simple_action_set_enabled(action, enabled);
    webkit_context_menu_remove(menu, stock);
    webkit_context_menu_insert(menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), _("Paste"), nullptr),
                               at);
}

// The menu of the page itself: not on a link, an image, a video, a field or a selection.
bool isPagesOwnMenu(WebKitHitTestResult* hit) {
    return webkit_hit_test_result_context_is_link(hit) == FALSE &&
           webkit_hit_test_result_context_is_image(hit) == FALSE &&
           webkit_hit_test_result_context_is_media(hit) == FALSE &&
           webkit_hit_test_result_context_is_editable(hit) == FALSE &&
           webkit_hit_test_result_context_is_selection(hit) == FALSE &&
           webkit_hit_test_result_context_is_scrollbar(hit) == FALSE;
}

void appendProgramItems(WebKitContextMenu* menu, const WebKitPageHost& host) {
    GApplication* application = g_application_get_default();
    bool separated = false;
    for (const auto& item : host.pageMenuItems()) {
        GAction* action =
            application ? g_action_map_lookup_action(G_ACTION_MAP(application), item.action.c_str()) : nullptr;
        if (!action) continue;
        if (!std::exchange(separated, true)) webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        webkit_context_menu_append(menu,
                                   webkit_context_menu_item_new_from_gaction(action, item.label.c_str(), nullptr));
    }
}

gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer data) {
    auto* page = static_cast<WebKitPageState*>(data);
    replaceContextMenuSaveItems(*page, menu, hit);
    sendOtherSitesLinksOut(view, menu, hit, page);
    if (webkit_hit_test_result_context_is_editable(hit)) addUndoRedo(*page, view, menu);
    pasteThroughProgram(view, menu);
    if (isPagesOwnMenu(hit)) appendProgramItems(menu, page->host());
    return FALSE;
}

}  // namespace

void connectContextMenu(WebKitWebView* view, WebKitPageState* page) {
    g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), page);
    GtkGesture* press = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), GDK_BUTTON_SECONDARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press), GTK_PHASE_CAPTURE);
    // The engine's, not the page's: the gesture stays on the view for as long as the view.
    g_signal_connect(press, "pressed", G_CALLBACK(onMenuButton), &page->host());
    gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(press));
}

}  // namespace quorvel::webview
