/*
 * Starts coroutines that hand an address to the launcher or a path to the file manager; callers
 * get no result, and a failed launch ends as a warning.
 */
#include "browser_ui/desktop_launch.hpp"

#include <gio/gio.h>

#include <exception>

namespace quorvel {

namespace {

// `uri` is taken by value, so the coroutine owns it across the await.
Task<void> launchAndReport(UrlLauncher& launcher, std::string uri) {
    try {
        if (!co_await launcher.launch(uri)) g_warning("nothing on this desktop opens %s", uri.c_str());
    } catch (const std::exception& e) {
        g_warning("could not open %s: %s", uri.c_str(), e.what());
    }
}

Task<void> showOrOpenFolder(FileManager* fileManager, UrlLauncher* launcher, std::string path) {
    if (fileManager && co_await fileManager->showItem(path)) co_return;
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

void showInFileManager(FileManager* fileManager, UrlLauncher* launcher, std::string path) {
    spawn(showOrOpenFolder(fileManager, launcher, std::move(path)));
}

}  // namespace quorvel
