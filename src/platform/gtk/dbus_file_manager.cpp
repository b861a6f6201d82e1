#include "platform/gtk/dbus_file_manager.hpp"

#include <gio/gio.h>

#include <memory>

namespace quorvel::gtk {

namespace {

// Longer than any file manager needs to answer, short enough that the folder still opens
// promptly when none will.
constexpr int kShowItemsTimeoutMs = 5000;

// One ShowItems call on its way: the address it shows and the answer awaited.
struct ShowItemsCall {
    std::string uri;
    Deferred<bool> shown;
};

void onShowItemsReplied(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ShowItemsCall> call(static_cast<ShowItemsCall*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) g_debug("no file manager showed %s: %s", call->uri.c_str(), error->message);
    call->shown.resolve(reply != nullptr);
}

void onSessionBus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ShowItemsCall> call(static_cast<ShowItemsCall*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, &error);
    if (!bus) {
        g_debug("no session bus: %s", error->message);
        call->shown.resolve(false);
        return;
    }
    const char* uris[] = {call->uri.c_str(), nullptr};
    // The startup id stays empty: the file manager raises its window without one.
    GVariant* parameters = g_variant_new("(^ass)", uris, "");
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                           kShowItemsTimeoutMs, nullptr, onShowItemsReplied, call.release());
}

// The file:// address of an absolute path; empty for any other path.
std::string fileUriOf(const std::string& path) {
    g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    return uri ? uri : "";
}

}  // namespace

Task<bool> DbusFileManager::showItem(std::string path) {
    std::string uri = fileUriOf(path);
    if (uri.empty()) co_return false;
    auto* call = new ShowItemsCall{std::move(uri), {}};
    Deferred<bool> shown = call->shown;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, onSessionBus, call);
    co_return co_await shown;
}

}  // namespace quorvel::gtk
