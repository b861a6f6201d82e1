// quorvel: the desktop shell of the quorvel web application.
#include <gtk/gtk.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

#include "app/app_config.hpp"
#include "app/file_dialog_factory.hpp"
#include "app/quorvel_app.hpp"
#include "app/webview_shell_actions.hpp"
#include "bridge/desktop_host_bridge.hpp"
#include "browser_ui/browser_keys.hpp"
#include "browser_ui/page_features.hpp"
#include "browser_ui/permission_prompt.hpp"
#include "browser_ui/window_notice.hpp"
#include "platform/gtk/dbus_file_manager.hpp"
#include "platform/gtk/gio_notifier.hpp"
#include "platform/gtk/gio_url_launcher.hpp"
#include "platform/gtk/gtk_dialogs.hpp"
#include "platform/gtk/rendering_probe.hpp"
#include "platform/keyboard.hpp"
#include "platform/loop.hpp"
#include "platform/method_channel.hpp"
#include "webview/download_files.hpp"
#include "webview/download_manager.hpp"
#include "webview/user_decisions.hpp"
#include "webview/webkit/webkit_engine.hpp"
#include "webview/webview_navigation_policy.hpp"
#include "webview/webview_shell_channel.hpp"

using namespace quorvel;

namespace {

// Creates one desktop service; a failure is reported on the console and start-up goes on
// without it (its requests then fail with their error codes).
template <typename Service, typename Make>
std::unique_ptr<Service> registerService(const char* name, Make make) {
    try {
        return make();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel: could not register %s: %s\n", name, e.what());
    } catch (...) {
        std::fprintf(stderr, "quorvel: could not register %s: unknown failure\n", name);
    }
    return nullptr;
}

struct Program {
    std::unique_ptr<Loop> loop;
    std::unique_ptr<FolderDialog> folderDialog;
    std::unique_ptr<FileDialog> fileDialog;
    std::unique_ptr<UrlLauncher> urlLauncher;
    std::unique_ptr<bridge::DesktopHostBridge> bridge;
    MethodChannelRegistry channels;
    HardwareKeyboard keyboard;
    webview::WebKitEngine engine;  // made in main(), once the rendering path is known
    std::unique_ptr<webview::WebviewShellChannel> shellChannel;
    std::unique_ptr<webview::WebViewProcessState> webViewState;
    std::unique_ptr<SaveDialog> saveDialog;
    std::unique_ptr<webview::DownloadManager> downloads;
    webview::UserDecisions decisions{webview::UserDecisions::defaultPath()};
    std::unique_ptr<DesktopNotifier> notifier;
    gtk::DbusFileManager fileManager;
};

}  // namespace

int main() {
    // Before GTK starts: on a machine without a GPU this picks GTK's cairo renderer, without GL.
    const RenderingChoice rendering = gtk::applyRenderingChoice();
    Program p{.engine{webview::installedWebExtensionsDirectory(),
                      webview::webOriginOf(APP_BASE_URL),
                      {.preferSoftwareCompositing = rendering.path == RenderingPath::Software}}};
    p.loop = makeGlibLoop();
    p.folderDialog =
        registerService<FolderDialog>("the GTK folder dialog", [] { return std::make_unique<gtk::GtkFolderDialog>(); });
    p.fileDialog = registerService<FileDialog>("the GTK file dialog", [&p] { return makeFileDialog(*p.loop); });
    p.urlLauncher = registerService<UrlLauncher>("the GIO URL launcher", [&rendering] {
        return std::make_unique<gtk::GioUrlLauncher>(rendering.settingNames());
    });
    p.saveDialog =
        registerService<SaveDialog>("the GTK save dialog", [] { return std::make_unique<gtk::GtkSaveDialog>(); });

    // The toolkit's binding: the main loop, the application and its actions exist before
    // the reload channel and the keyboard handler are installed.
    g_autoptr(GtkApplication) app = gtk_application_new(QuorvelApp::kApplicationId, G_APPLICATION_DEFAULT_FLAGS);
    // An address, file or folder nothing on the desktop opens is said in the window too.
    p.urlLauncher = announceLaunchFailures(std::move(p.urlLauncher),
                                           [app = app] { return gtk_application_get_active_window(app); });
    p.bridge = std::make_unique<bridge::DesktopHostBridge>(
        bridge::DesktopHostBridge{*p.loop, p.folderDialog.get(), p.fileDialog.get(), p.urlLauncher.get()});
    p.shellChannel = std::make_unique<webview::WebviewShellChannel>(p.channels, p.keyboard);
    p.webViewState = std::make_unique<webview::WebViewProcessState>(
        webview::WebViewProcessState{p.engine, *p.bridge, *p.shellChannel});
    // Every new view (Retry's too) opens at the zoom level the user chose for the application.
    p.webViewState->prepareView = [&p](webview::WebViewController& view) {
        applyRememberedZoom(view, p.decisions, webview::webOriginOf(APP_BASE_URL));
    };
    installWebviewShellActions(app, p.channels);
    p.downloads =
        std::make_unique<webview::DownloadManager>(p.engine, webview::defaultDownloadFolder(), p.saveDialog.get());

    p.shellChannel->install();
    p.engine.setPermissionMemory(&p.decisions);
    installForgetPermissions(app, p.engine, p.decisions);
    p.notifier = std::make_unique<gtk::GioNotifier>(G_APPLICATION(app));

    const PageFeatureServices features{p.engine,       *p.downloads,    p.decisions, p.urlLauncher.get(),
                                       &p.fileManager, p.notifier.get()};
    QuorvelApp root{*p.webViewState, p.keyboard, &features};
    auto activate = +[](GtkApplication* application, gpointer data) {
        auto* rootApp = static_cast<QuorvelApp*>(data);
        if (GtkWindow* existing = gtk_application_get_active_window(application)) {
            gtk_window_present(existing);
            return;
        }
        rootApp->openWindow(application);
    };
    g_signal_connect(app, "activate", G_CALLBACK(activate), &root);
    // No command line is read.
    return g_application_run(G_APPLICATION(app), 0, nullptr);
}
