/*
 * Turns two application actions into method calls on the webview shell channel. Each action's
 * handler carries its own ActionTarget, naming the registry and the method, so the one function
 * activate serves both.
 */
#include "app/webview_shell_actions.hpp"

#include "webview/webview_shell_channel.hpp"

namespace quorvel {

namespace {

struct ActionTarget {
    MethodChannelRegistry* channels;
    const char* method;
};

void activate(GSimpleAction*, GVariant*, gpointer data) {
    // Registry and method are passed as parameters, not captured: the coroutine frame keeps its
    // parameters, while captures would die with the temporary lambda once the coroutine suspends.
    auto* target = static_cast<ActionTarget*>(data);
    // An action has no answer to wait for.
    spawn([](MethodChannelRegistry& channels, std::string method) -> Task<void> {
        MethodCall call;
        call.method = std::move(method);
        co_await channels.invoke(webview::kWebviewShellChannel, std::move(call));
    }(*target->channels, target->method));
}

void addAction(GtkApplication* app, const char* name, MethodChannelRegistry& channels, const char* method) {
    g_autoptr(GSimpleAction) action = g_simple_action_new(name, nullptr);
    // The handler's target goes with the handler.
    g_signal_connect_data(
        action, "activate", G_CALLBACK(activate), new ActionTarget{&channels, method},
        [](gpointer data, GClosure*) { delete static_cast<ActionTarget*>(data); }, GConnectFlags(0));
    // The map takes its own reference, so the autoptr can drop this one.
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
}

}  // namespace

void installWebviewShellActions(GtkApplication* app, MethodChannelRegistry& channels) {
    addAction(app, "reload", channels, "reload");
    addAction(app, "hard-reload", channels, "hardReload");
}

}  // namespace quorvel
