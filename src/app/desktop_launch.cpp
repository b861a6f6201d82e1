#include "app/desktop_launch.hpp"

#include <gio/gio.h>

#include <exception>
#include <memory>

namespace quorvel {

namespace {

// Longer than any file manager needs to answer, short enough that the folder still opens
// promptly when none will.
constexpr int kShowItemsTimeoutMs = 5000;

Task<void> launchAndReport(UrlLauncher& launcher, std::string uri) {
    try {
        if (!co_await launcher.launch(uri)) g_warning("nothing on this desktop opens %s", uri.c_str());
    } catch (const std::exception& e) {
        g_warning("could not open %s: %s", uri.c_str(), e.what());
    }
}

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

// True when a file manager took the request.
Task<bool> askFileManager(std::string uri) {
    auto* call = new ShowItemsCall{std::move(uri), {}};
    Deferred<bool> shown = call->shown;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, onSessionBus, call);
    co_return co_await shown;
}

Task<void> showOrOpenFolder(UrlLauncher* launcher, std::string path) {
    if (co_await askFileManager(fileUri(path))) co_return;
    g_autofree char* folder = g_path_get_dirname(path.c_str());
    if (launcher) co_await launchAndReport(*launcher, fileUri(folder));
}

}  // namespace

void launchUri(UrlLauncher* launcher, std::string uri) {
    if (launcher) spawn(launchAndReport(*launcher, std::move(uri)));
}

std::string fileUri(const std::string& path) {
    g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    return uri ? uri : "";
}

void showInFileManager(UrlLauncher* launcher, std::string path) { spawn(showOrOpenFolder(launcher, std::move(path))); }

}  // namespace quorvel
