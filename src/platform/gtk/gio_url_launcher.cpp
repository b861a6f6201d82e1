#include "platform/gtk/gio_url_launcher.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace quorvel::gtk {

namespace {

void onLaunched(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Deferred<bool>> opened(static_cast<Deferred<bool>*>(data));
    g_autoptr(GError) error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) {
        opened->resolve(true);
        return;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        opened->resolve(false);
        return;
    }
    auto failure = std::make_exception_ptr(
        PlatformError(std::to_string(error ? error->code : -1), error ? error->message : "launch failed"));
    opened->reject(failure);
}

// Starts opening `uri` in the application the desktop has for it; `opened` (deleted by
// onLaunched) hears the outcome.
void startLaunch(const char* uri, const std::vector<std::string>& withheld, Deferred<bool>* opened) {
    // With a display, the launch context lets the opened application take the focus.
    g_autoptr(GAppLaunchContext) context = nullptr;
    if (GdkDisplay* display = gdk_display_get_default()) {
        context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
    } else {
        context = g_app_launch_context_new();
    }
    for (const std::string& name : withheld) g_app_launch_context_unsetenv(context, name.c_str());
    g_app_info_launch_default_for_uri_async(uri, context, nullptr, onLaunched, opened);
}

}  // namespace

Task<bool> GioUrlLauncher::launch(std::string uri) {
    auto* opened = new Deferred<bool>();
    Deferred<bool> waiter = *opened;
    startLaunch(uri.c_str(), withheld_, opened);
    co_return co_await waiter;
}

}  // namespace quorvel::gtk
