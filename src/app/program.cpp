#include "app/program.hpp"

#include <exception>
#include <vector>

#include "app/app_badge.hpp"
#include "app/app_shell.hpp"
#include "app/file_dialog_factory.hpp"
#include "app/quorvel_app.hpp"
#include "app/webview_shell_actions.hpp"
#include "app/window_state.hpp"
#include "bridge/desktop_host_bridge.hpp"
#include "browser_ui/browser_keys.hpp"
#include "browser_ui/page_api_consent.hpp"
#include "browser_ui/page_features.hpp"
#include "browser_ui/permission_prompt.hpp"
#include "browser_ui/window_notice.hpp"
#include "platform/gtk/accessibility_bus.hpp"
#include "platform/gtk/dbus_file_manager.hpp"
#include "platform/gtk/desktop_appearance.hpp"
#include "platform/gtk/gio_notifier.hpp"
#include "platform/gtk/gio_url_launcher.hpp"
#include "platform/gtk/gtk_dialogs.hpp"
#include "platform/gtk/i18n.hpp"
#include "platform/gtk/p11_kit_certificates.hpp"
#include "platform/gtk/rendering_probe.hpp"
#include "platform/loop.hpp"
#include "platform/method_channel.hpp"
#include "theme/material_theme.hpp"
#include "webview/app_links.hpp"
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

// An address of the command line that is not the application's, in the user's browser.
Task<void> openInBrowser(UrlLauncher* launcher, std::string url) {
    if (!launcher) {
        g_warning("no launcher to open %s with", url.c_str());
        co_return;
    }
    try {
        co_await launcher->launch(std::move(url));
    } catch (const std::exception& e) {
        // The launcher said so in the window already.
        g_debug("handing an address to the browser failed: %s", e.what());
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
    std::unique_ptr<PageApiConsent> consent;
    std::unique_ptr<QuorvelApp> root;
    std::unique_ptr<gtk::DesktopAppearanceWatcher> appearance;
    std::unique_ptr<AppBadgeDisplay> badge;

    // Once the application is on the session bus: the page's count on the program's icon, or
    // in the main window's title.
    void showBadges(GtkApplication* app) {
        GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app));
        GlibPtr<GDBusConnection> own;
        if (!bus) {
            // A program that is not registered on the bus (no application id) still has it.
            own.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
            bus = own.get();
        }
        badge = std::make_unique<AppBadgeDisplay>(bus, std::string(QuorvelApp::kApplicationId) + ".desktop", [app] {
            if (GtkWindow* window = QuorvelApp::mainWindowOf(app)) QuorvelApp::retitle(window);
        });
        bridge->appBadge = badge.get();
    }

    // Once GTK runs: the desktop's style, contrast and motion, followed from then on.
    void followDesktopAppearance() {
        auto apply = [](const gtk::DesktopAppearance& look) {
            GdkDisplay* display = gdk_display_get_default();
            if (!display) return;
            gtk::applyToToolkit(display, look);
            theme::setMaterialLook(display, {.dark = look.dark, .highContrast = look.highContrast});
        };
        appearance = std::make_unique<gtk::DesktopAppearanceWatcher>(apply);
        apply(appearance->current());
    }

    // Brings the main window forward at `address` (empty: where it is), opening it there the
    // first time (empty: at the entry address).
    GtkWindow* showMainWindow(GtkApplication* app, const std::string& address) {
        if (GtkWindow* window = QuorvelApp::mainWindowOf(app)) {
            gtk_window_present(window);
            if (!address.empty()) QuorvelApp::shellOf(window)->open(address);
            return window;
        }
        GtkWindow* window = root->openWindow(app, address);
        if (options.onStarted) {
            RunningProgram running{app, window, QuorvelApp::shellOf(window)};
            options.onStarted(running);
        }
        return window;
    }

    // The command line of this start, or of a later start of a unique application, which
    // hands its own to this one and ends: the main window comes forward (opens, the first
    // time) and shows the last page of the application named; web addresses of other sites
    // go to the browser; anything else is refused, in the log and in the window.
    int commandLine(GtkApplication* app, GApplicationCommandLine* line) {
        int count = 0;
        g_auto(GStrv) arguments = g_application_command_line_get_arguments(line, &count);
        std::string show;
        std::vector<std::string> toBrowser;
        bool anyRefused = false;
        for (int i = 1; i < count; ++i) {
            webview::OpenedAddress opened = webview::openedAddress(arguments[i], options.urlScheme, options.entryUrl);
            switch (opened.place) {
                case webview::OpenedAddressPlace::App: show = std::move(opened.url); break;
                case webview::OpenedAddressPlace::Browser: toBrowser.push_back(std::move(opened.url)); break;
                case webview::OpenedAddressPlace::Refused: {
                    g_autofree gchar* shown = g_strescape(arguments[i], nullptr);
                    g_warning("not opening \"%.200s\": %s", shown, opened.refusal.c_str());
                    anyRefused = true;
                    break;
                }
            }
        }
        GtkWindow* window = showMainWindow(app, show);
        if (anyRefused) showWindowNotice(window, _("A link was not opened: it does not lead to a page of quorvel."));
        for (std::string& url : toBrowser) spawn(openInBrowser(services.urlLauncher.get(), std::move(url)));
        return 0;
    }
};

}  // namespace

int runProgram(const ProgramOptions& options, ProgramServices services) {
    gtk::useProgramTranslations();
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
        options.applicationId, static_cast<GApplicationFlags>(
                                   G_APPLICATION_HANDLES_COMMAND_LINE |
                                   (options.applicationId ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE)));
    // An address, file or folder nothing on the desktop opens is said in the window too.
    s.urlLauncher = announceLaunchFailures(std::move(s.urlLauncher),
                                           [app = app] { return gtk_application_get_active_window(app); });
    orDesktops(s.notifier, "desktop notifications",
               [&app] { return std::make_unique<gtk::GioNotifier>(G_APPLICATION(app)); });
    p.bridge = std::make_unique<bridge::DesktopHostBridge>(
        bridge::DesktopHostBridge{*p.loop, s.folderDialog.get(), s.fileDialog.get(), s.urlLauncher.get()});
    // Only the application's own pages reach the bridge: what they name beyond themselves is
    // asked about over the main window, for the application's origin.
    p.consent =
        std::make_unique<PageApiConsent>(p.decisions, webview::webOriginOf(options.entryUrl).value_or(options.entryUrl),
                                         [application = app] { return QuorvelApp::mainWindowOf(application); });
    p.bridge->consent = p.consent.get();
    p.webViewState = std::make_unique<webview::WebViewProcessState>(
        webview::WebViewProcessState{p.engine, *p.bridge, p.shellChannel});
    // Every new view (Retry's too) opens at the zoom level the user chose for the application.
    p.webViewState->prepareView = [&p](webview::WebViewController& view) {
        applyRememberedZoom(view, p.decisions, webview::webOriginOf(p.options.entryUrl));
    };
    installWebviewShellActions(app, p.channels);
    p.downloads = std::make_unique<webview::DownloadManager>(webview::defaultDownloadFolder(), s.saveDialog.get());
    p.shellChannel.install();
    p.engine.setPermissionMemory(&p.decisions);
    installForgetPermissions(app, p.engine, p.decisions);

    p.features = std::make_unique<PageFeatureServices>(
        PageFeatureServices{p.engine, *p.downloads, p.decisions, s.urlLauncher.get(), s.fileManager.get(),
                            s.notifier.get(), webview::webOriginOf(options.entryUrl), options.toolkitInspector,
                            &p.certificateChoices, s.certificateStore.get(), s.fileDialog.get()});
    p.root = std::make_unique<QuorvelApp>(
        QuorvelApp{*p.webViewState, options.entryUrl, p.features.get(), options.fixedTitle, options.onShellReport,
                   defaultWindowStatePath(), [&p] { return p.badge ? p.badge->titlePrefix() : std::string(); }});
    g_signal_connect(app, "startup", G_CALLBACK(+[](GApplication* application, gpointer data) {
                         auto* program = static_cast<Program*>(data);
                         // First: the accessibility bus starts while the rest of the start runs.
                         gtk::startAccessibilityBus(g_application_get_dbus_connection(application));
                         program->followDesktopAppearance();
                         program->showBadges(GTK_APPLICATION(application));
                     }),
                     &p);
    // The desktop's activation without a command line (a notification, D-Bus).
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* application, gpointer data) {
                         static_cast<Program*>(data)->showMainWindow(application, {});
                     }),
                     &p);
    g_signal_connect(app, "command-line",
                     G_CALLBACK(+[](GtkApplication* application, GApplicationCommandLine* line, gpointer data) {
                         return static_cast<Program*>(data)->commandLine(application, line);
                     }),
                     &p);
    std::vector<char*> argv{const_cast<char*>(QuorvelApp::kTitle)};
    for (const std::string& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return g_application_run(G_APPLICATION(app), static_cast<int>(argv.size() - 1), argv.data());
}

}  // namespace quorvel
