#include "app/web_view_widget.hpp"

#include <memory>

#include "browser_ui/widget_helpers.hpp"
#include "platform/i18n.hpp"
#include "webview/bootstrap_script.hpp"

namespace quorvel {

namespace {

struct Holder {
    GtkStack* stack = nullptr;      // not owned: the holder lives as long as the stack
    GtkSpinner* spinner = nullptr;  // not owned: a page of the stack
    std::unique_ptr<webview::EmbeddedWindowsWebView> view;
    // Disposing happens with the stack; the instance stops rebuilding at that point.
    ~Holder() {
        if (view) view->dispose();
    }
};
inline constexpr ObjectKey<Holder> kHolderKey{"quorvel-embedded-web-view"};

void showView(Holder& holder) {
    GtkWidget* widget = holder.view->controller().nativeView();
    if (!widget) return;
    if (!gtk_widget_get_parent(widget)) gtk_stack_add_named(holder.stack, widget, "view");
    gtk_stack_set_visible_child_name(holder.stack, "view");
    // A spinning spinner keeps its animation ticking even on a page that is not shown,
    // which has the window lay itself out again at every frame, for as long as it runs.
    gtk_spinner_set_spinning(holder.spinner, FALSE);
    // Not shown, it is still a visible widget to GTK, which a screen reader would read out.
    gtk_widget_set_visible(GTK_WIDGET(holder.spinner), FALSE);
}

}  // namespace

GtkWidget* createWebViewWidget(webview::WebViewProcessState& process, std::string initialUrl,
                               webview::EmbeddedWindowsWebView::OnError onError,
                               webview::EmbeddedWindowsWebView::OnReady onReady, std::string firstLoad) {
    GtkWidget* stack = gtk_stack_new();
    gtk_widget_set_hexpand(stack, TRUE);
    gtk_widget_set_vexpand(stack, TRUE);
    gtk_stack_set_transition_type(GTK_STACK(stack), GTK_STACK_TRANSITION_TYPE_NONE);

    // A screen reader hears what the turning wheel shows: the page is on its way.
    GtkWidget* spinner = GTK_WIDGET(
        g_object_new(GTK_TYPE_SPINNER, "accessible-role", GTK_ACCESSIBLE_ROLE_PROGRESS_BAR, "spinning", TRUE, nullptr));
    gtk_accessible_update_property(GTK_ACCESSIBLE(spinner), GTK_ACCESSIBLE_PROPERTY_LABEL, _("Loading the page"), -1);
    gtk_widget_set_size_request(spinner, 48, 48);
    gtk_widget_set_halign(spinner, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(spinner, GTK_ALIGN_CENTER);
    gtk_stack_add_named(GTK_STACK(stack), spinner, "spinner");

    Holder* holder = &attach(stack, kHolderKey, std::make_unique<Holder>());
    holder->stack = GTK_STACK(stack);
    holder->spinner = GTK_SPINNER(spinner);
    holder->view = std::make_unique<webview::EmbeddedWindowsWebView>(
        process, std::move(initialUrl), std::move(onError), std::move(onReady), [holder] { showView(*holder); },
        std::string(webview::bootstrapScript()), std::move(firstLoad));
    holder->view->initState();
    // Floating: whatever shows the widget sinks it.
    return stack;
}

void disposeWebViewWidget(GtkWidget* widget) {
    if (Holder* holder = attached(widget, kHolderKey)) holder->view->dispose();
}

webview::WebViewController* webViewControllerOf(GtkWidget* widget) {
    Holder* holder = widget ? attached(widget, kHolderKey) : nullptr;
    if (!holder || holder->view->disposed()) return nullptr;
    return &holder->view->controller();
}

}  // namespace quorvel
