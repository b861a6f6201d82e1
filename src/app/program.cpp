#include "app/program.hpp"

#include <exception>

#include "app/app_shell.hpp"
#include "app/file_dialog_factory.hpp"
#include "app/quorvel_app.hpp"
#include "app/webview_shell_actions.hpp"
#include "app/window_state.hpp"
#include "bridge/desktop_host_bridge.hpp"
#include "browser_ui/browser_keys.hpp"
#include "browser_ui/page_features.hpp"
#include "browser_ui/permission_prompt.hpp"
#include "browser_ui/window_notice.hpp"
#include "platform/gtk/dbus_file_manager.hpp"
#include "platform/gtk/gio_notifier.hpp"
#include "platform/gtk/gio_url_launcher.hpp"
#include "platform/gtk/gtk_dialogs.hpp"
#include "platform/gtk/p11_kit_certificates.hpp"
#include "platform/gtk/rendering_probe.hpp"
#include "platform/loop.hpp"
#include "platform/method_channel.hpp"
#include "webview/client_certificate_choices.hpp"
#include "webview/download_files.hpp"
#include "webview/download_manager.hpp"
#include "webview/user_decisions.hpp"
#include "webview/webkit/webkit_engine.hpp"
#include "webview/webview_navigation_policy.hpp"
#include "webview/webview_shell_channel.hpp"

namespace quorvel {

namespace {

// The desktop's own service where the caller passed none. A service that cannot be made is
// logged and left out: start-up goes on, and the page's requests that need it fail with
// their error codes.
template <typename Service, typename Make>
void orDesktops(std::unique_ptr<Service>& service, const char* name, Make make) {
    if (service) return;
    try {
        service = make();
    } catch (const std::exception& e) {
        g_warning("could not register %s: %s", name, e.what());
    } catch (...) {
        g_warning("could not register %s: unknown failure", name);
    }
}

// Everything that lives as long as the process, in the order it is built.
struct Program {
    Program(const ProgramOptions& o, const RenderingChoice& rendering)
        : options(o),
          engine{webview::installedWebExtensionsDirectory(),
                 webview::webOriginOf(o.entryUrl),
                 {.preferSoftwareCompositing = rendering.path == RenderingPath::Software}} {}

    ProgramOptions options;
    ProgramServices services;
    std::unique_ptr<Loop> loop = makeGlibLoop();
    webview::WebKitEngine engine;
    MethodChannelRegistry channels;
    webview::WebviewShellChannel shellChannel{channels};
    std::unique_ptr<bridge::DesktopHostBridge> bridge;
    std::unique_ptr<webview::WebViewProcessState> webViewState;
    std::unique_ptr<webview::DownloadManager> downloads;
    webview::UserDecisions decisions{webview::UserDecisions::defaultPath()};
    webview::ClientCertificateChoices certificateChoices{decisions};
    std::unique_ptr<PageFeatureServices> features;
    std::unique_ptr<QuorvelApp> root;

    void activate(GtkApplication* app) {
        // A second start of a unique application lands here: it brings the window forward.
        if (GtkWindow* existing = gtk_application_get_active_window(app)) {
            gtk_window_present(existing);
            return;
        }
        GtkWindow* window = root->openWindow(app);
        if (options.onStarted) {
            RunningProgram running{app, window, QuorvelApp::shellOf(window)};
            options.onStarted(running);
        }
    }
};

}  // namespace

int runProgram(const ProgramOptions& options, ProgramServices services) {
    // Before GTK starts: on a machine without a GPU this picks GTK's cairo renderer, without GL.
    const RenderingChoice rendering = gtk::applyRenderingChoice();
    Program p(options, rendering);
    p.services = std::move(services);
    ProgramServices& s = p.services;
    orDesktops(s.folderDialog, "the GTK folder dialog", [] { return std::make_unique<gtk::GtkFolderDialog>(); });
    orDesktops(s.fileDialog, "the GTK file dialog", [&p] { return makeFileDialog(*p.loop); });
    orDesktops(s.urlLauncher, "the GIO URL launcher",
               [&rendering] { return std::make_unique<gtk::GioUrlLauncher>(rendering.settingNames()); });
    orDesktops(s.saveDialog, "the GTK save dialog", [] { return std::make_unique<gtk::GtkSaveDialog>(); });
    orDesktops(s.fileManager, "the file manager", [] { return std::make_unique<gtk::DbusFileManager>(); });
    orDesktops(s.certificateStore, "the PKCS#11 certificate list",
               [] { return std::make_unique<P11KitCertificateStore>(); });

    // The toolkit's binding: the main loop, the application and its actions exist before
    // the reload channel is installed.
    g_autoptr(GtkApplication) app = gtk_application_new(
        options.applicationId, options.applicationId ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
    // An address, file or folder nothing on the desktop opens is said in the window too.
    s.urlLauncher = announceLaunchFailures(std::move(s.urlLauncher),
                                           [app = app] { return gtk_application_get_active_window(app); });
    orDesktops(s.notifier, "desktop notifications",
               [&app] { return std::make_unique<gtk::GioNotifier>(G_APPLICATION(app)); });
    p.bridge = std::make_unique<bridge::DesktopHostBridge>(
        bridge::DesktopHostBridge{*p.loop, s.folderDialog.get(), s.fileDialog.get(), s.urlLauncher.get()});
    p.webViewState = std::make_unique<webview::WebViewProcessState>(
        webview::WebViewProcessState{p.engine, *p.bridge, p.shellChannel});
    // Every new view (Retry's too) opens at the zoom level the user chose for the application.
    p.webViewState->prepareView = [&p](webview::WebViewController& view) {
        applyRememberedZoom(view, p.decisions, webview::webOriginOf(p.options.entryUrl));
    };
    installWebviewShellActions(app, p.channels);
    p.downloads =
        std::make_unique<webview::DownloadManager>(p.engine, webview::defaultDownloadFolder(), s.saveDialog.get());
    p.shellChannel.install();
    p.engine.setPermissionMemory(&p.decisions);
    installForgetPermissions(app, p.engine, p.decisions);

    p.features = std::make_unique<PageFeatureServices>(
        PageFeatureServices{p.engine, *p.downloads, p.decisions, s.urlLauncher.get(), s.fileManager.get(),
                            s.notifier.get(), webview::webOriginOf(options.entryUrl), options.toolkitInspector,
                            &p.certificateChoices, s.certificateStore.get(), s.fileDialog.get()});
    p.root =
        std::make_unique<QuorvelApp>(QuorvelApp{*p.webViewState, options.entryUrl, p.features.get(), options.fixedTitle,
                                                options.onShellReport, defaultWindowStatePath()});
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* application, gpointer data) {
                         static_cast<Program*>(data)->activate(application);
                     }),
                     &p);
    // No command line is read.
    return g_application_run(G_APPLICATION(app), 0, nullptr);
}

}  // namespace quorvel
