// The shell screen with the real engine: spinner, error overlay, Retry and ready reports.
// Needs a display (run under Xvfb); pages come from a small HTTP server inside the test.
#include "app/app_shell.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <webkit/webkit.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/web_view_widget.hpp"
#include "bridge/desktop_host_bridge.hpp"
#include "browser_ui/browser_keys.hpp"
#include "browser_ui/window_notice.hpp"
#include "gui_test_support.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/gtk/gio_url_launcher.hpp"
#include "platform/method_channel.hpp"
#include "platform/scripted_services.hpp"
#include "program_words.hpp"
#include "theme/material_theme.hpp"
#include "webview/user_decisions.hpp"
#include "webview/webkit/webkit_engine.hpp"
#include "webview/webview_shell_channel.hpp"

namespace quorvel {
namespace {

constexpr const char* kLoadFailure =
    "The page failed to load. The server 127.0.0.1 refused the connection. Start the web application's server or "
    "check APP_BASE_URL.";

webview::PageFailure failure(const std::string& text) { return {text, "http://127.0.0.1/", false}; }

using testing::iterateUntil;
using testing::runFor;
using testing::said;

// A threaded socket service on 127.0.0.1 (threaded, so a handler may block on its connection
// while the loop runs) whose connections go to `run` with `data`; `port` 0 takes a free one,
// and `bound` hears which.
GlibPtr<GSocketService> listenOnLoopback(guint16 port, guint16* bound, GCallback run, gpointer data) {
    GlibPtr<GSocketService> service(g_threaded_socket_service_new(4));
    g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    g_autoptr(GSocketAddress) address = g_inet_socket_address_new(loopback, port);
    g_autoptr(GSocketAddress) effective = nullptr;
    g_autoptr(GError) error = nullptr;
    g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address, G_SOCKET_TYPE_STREAM,
                                  G_SOCKET_PROTOCOL_TCP, nullptr, &effective, &error);
    if (error) ADD_FAILURE() << error->message;
    *bound = effective ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective)) : 0;
    g_signal_connect(service.get(), "run", run, data);
    g_socket_service_start(service.get());
    return service;
}

void stopListening(GSocketService* service) {
    g_socket_service_stop(service);
    g_socket_listener_close(G_SOCKET_LISTENER(service));
}

// Serves one small page on 127.0.0.1 and counts the requests for it; /post is a page that
// asks the desktop bridge to set the workspace root. `port` 0 takes a free one.
class PageServer {
public:
    explicit PageServer(guint16 port = 0)
        : service_(listenOnLoopback(port, &port_, G_CALLBACK(&PageServer::incoming), this)) {}
    ~PageServer() { stopListening(service_.get()); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    int pageLoads() const { return pageLoads_; }
    int postLoads() const { return postLoads_; }
    int notesLoads() const { return notesLoads_; }
    // While set, /notes takes the connection and drops it at once (a reset, as of a server
    // going down under the user's feet).
    std::atomic<bool> resetNotes{false};

private:
    static gboolean incoming(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
        auto* self = static_cast<PageServer*>(data);
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        const bool post = request.starts_with("GET /post ");
        const bool notes = request.starts_with("GET /notes ");
        const bool link = request.starts_with("GET /link ");
        const bool launch = request.starts_with("GET /launch ");
        const bool page = post || notes || link || launch || request.starts_with("GET / ");
        if (notes && self->resetNotes) {
            const linger reset{1, 0};
            GSocket* socket = g_socket_connection_get_socket(connection);
            setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            g_socket_close(socket, nullptr);
            return TRUE;
        }
        if (post) {
            ++self->postLoads_;
        } else if (notes) {
            ++self->notesLoads_;
        } else if (page && !link && !launch) {
            ++self->pageLoads_;
        }
        const std::string body =
            post    ? "<!doctype html><meta charset=utf-8><script>quorvelDesktop.setWorkspaceRoot('/from-old')</script>"
            : notes ? "<!doctype html><meta charset=utf-8><title>notes</title><p>notes page</p>"
            // A link over the whole page, for a click anywhere.
            : link   ? "<!doctype html><meta charset=utf-8><style>a{display:block;height:100vh}</style>"
                       "<a href=/notes>notes</a>"
            : launch ? "<!doctype html><meta charset=utf-8><script>"
                       "quorvelDesktop.openExternalUrl('x-quorvel-nothing:hello')</script>"
            : page   ? "<!doctype html><meta charset=utf-8><title>page</title><p>shell page</p>"
                     : "not found";
        const std::string response =
            std::string(page ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
            "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        g_output_stream_write_all(out, response.data(), response.size(), nullptr, nullptr, nullptr);
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        return TRUE;
    }

    guint16 port_ = 0;  // before the service, which sets it
    GlibPtr<GSocketService> service_;
    std::atomic<int> pageLoads_{0};
    std::atomic<int> postLoads_{0};
    std::atomic<int> notesLoads_{0};
};

// A port nothing listens on.
guint16 closedPort() {
    g_autoptr(GSocket) socket =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    g_autoptr(GSocketAddress) address = g_inet_socket_address_new(loopback, 0);
    g_socket_bind(socket, address, FALSE, nullptr);
    g_autoptr(GSocketAddress) bound = g_socket_get_local_address(socket, nullptr);
    const guint16 port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_socket_close(socket, nullptr);
    return port;
}

std::string closedPortUrl() { return "http://127.0.0.1:" + std::to_string(closedPort()) + "/"; }

// A TLS server on 127.0.0.1 with a self-signed certificate made for this run: it counts the
// handshakes it was offered and the requests that got through one.
class SelfSignedServer {
public:
    explicit SelfSignedServer(const std::string& folder) {
        const std::string cert = folder + "/cert.pem";
        const std::string key = folder + "/key.pem";
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            key + " -out " + cert;
        gint status = -1;
        EXPECT_TRUE(g_spawn_command_line_sync(make.c_str(), nullptr, nullptr, &status, nullptr));
        EXPECT_EQ(status, 0);
        g_autoptr(GError) error = nullptr;
        certificate_.reset(g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), &error));
        if (error) ADD_FAILURE() << error->message;
        service_ = listenOnLoopback(0, &port_, G_CALLBACK(&SelfSignedServer::incoming), this);
    }
    ~SelfSignedServer() { stopListening(service_.get()); }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    int handshakes() const { return handshakes_; }
    int requests() const { return requests_; }

private:
    static gboolean incoming(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
        auto* self = static_cast<SelfSignedServer*>(data);
        ++self->handshakes_;
        g_autoptr(GIOStream) tls =
            g_tls_server_connection_new(G_IO_STREAM(connection), self->certificate_.get(), nullptr);
        if (!tls || !g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, nullptr)) return TRUE;
        char buffer[4096];
        if (g_input_stream_read(g_io_stream_get_input_stream(tls), buffer, sizeof buffer, nullptr, nullptr) > 0) {
            ++self->requests_;
        }
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret";
        g_output_stream_write_all(g_io_stream_get_output_stream(tls), response.data(), response.size(), nullptr,
                                  nullptr, nullptr);
        g_io_stream_close(tls, nullptr, nullptr);
        return TRUE;
    }

    GlibPtr<GTlsCertificate> certificate_;
    guint16 port_ = 0;
    GlibPtr<GSocketService> service_;
    std::atomic<int> handshakes_{0};
    std::atomic<int> requests_{0};
};

GtkWindow* noticeWindow = nullptr;  // where launches that fail are said, if anywhere
std::string scratchFolder;          // this run's own folder

// What main builds once per process.
struct Process {
    std::unique_ptr<Loop> loop = makeGlibLoop();
    ScriptedFolderDialog folders{*loop};
    ScriptedFileDialog files{*loop};
    // The desktop's own launcher, saying in the window that shows a notice place when
    // nothing opens an address, as the program's does.
    std::unique_ptr<UrlLauncher> launcher =
        announceLaunchFailures(std::make_unique<gtk::GioUrlLauncher>(), [] { return noticeWindow; });
    bridge::DesktopHostBridge bridge{*loop, &folders, &files, launcher.get()};
    MethodChannelRegistry channels;
    webview::WebviewShellChannel shellChannel{channels};
    webview::WebKitEngine engine{QUORVEL_WEB_EXTENSIONS_DIR};
    webview::WebViewProcessState state{engine, bridge, shellChannel};
    // Zoom levels are never changed here; nothing is written.
    webview::UserDecisions decisions{std::string(g_get_tmp_dir()) + "/quorvel-app-shell-test-decisions.json"};
};

Process* process = nullptr;

// A window holding a shell screen.
struct ShellWindow {
    GtkWidget* window;
    std::unique_ptr<AppShell> shell;

    ShellWindow(const std::string& url, int width = 1000, int height = 700, const char* title = "quorvel") {
        window = gtk_window_new();
        gtk_window_set_title(GTK_WINDOW(window), title);
        gtk_window_set_default_size(GTK_WINDOW(window), width, height);
        shell = std::make_unique<AppShell>(process->state, url);
        // The window's keys, as the program's window has them.
        GtkWidget* overlay = gtk_overlay_new();
        gtk_overlay_set_child(GTK_OVERLAY(overlay), shell->widget());
        gtk_window_set_child(GTK_WINDOW(window), overlay);
        AppShell* shown = shell.get();
        attachBrowserKeys(GTK_WINDOW(window), GTK_OVERLAY(overlay),
                          {[shown]() -> webview::Page* { return webViewControllerOf(shown->webContainerWidget()); },
                           process->decisions, std::nullopt, false});
        gtk_window_present(GTK_WINDOW(window));
    }
    ~ShellWindow() {
        gtk_window_destroy(GTK_WINDOW(window));
        shell.reset();
        runFor(100);
    }
    std::string visiblePart() const {
        const char* name = gtk_stack_get_visible_child_name(GTK_STACK(shell->webContainerWidget()));
        return name ? name : "";
    }
    std::string errorText() const { return shell->error() ? shell->error()->text : ""; }
    int overlayLayers() const {
        int n = 0;
        for (GtkWidget* c = gtk_widget_get_first_child(shell->widget()); c; c = gtk_widget_get_next_sibling(c)) ++n;
        return n - 1;  // the web container is the one layer that is not an overlay
    }
    std::string overlayMessage() const {
        // The card's column holds the title, the message, the address and the button.
        GtkWidget* root = shell->overlayRoot();
        if (!root) return "";
        GtkWidget* retry = shell->retryButton();
        GtkWidget* column = gtk_widget_get_parent(retry);
        GtkWidget* title = gtk_widget_get_first_child(column);
        GtkWidget* message = gtk_widget_get_next_sibling(title);
        while (message && !GTK_IS_LABEL(message)) message = gtk_widget_get_next_sibling(message);
        return message ? gtk_label_get_text(GTK_LABEL(message)) : "";
    }
};

// WebKit creates its view at once, so the spinner gives way in the same turn on a good
// start; it stays when the start-up stops short of loading.
TEST(AppShell, SpinnerStaysWhenStartUpStopsBeforeTheLoad) {
    ShellWindow w("no scheme here");
    ASSERT_TRUE(iterateUntil([&] { return w.shell->error().has_value(); }));
    EXPECT_EQ(w.shell->error()->text, said("Invalid APP_BASE_URL: %s", "no scheme here"));
    runFor(300);
    EXPECT_EQ(w.visiblePart(), "spinner");
    EXPECT_EQ(w.overlayLayers(), 1);
}

TEST(AppShell, PageIsShownAndItsReadyReportClearsAnEarlierError) {
    PageServer server;
    ShellWindow w(server.url());
    w.shell->setError(failure("an earlier error"));
    ASSERT_NE(w.shell->overlayRoot(), nullptr);
    ASSERT_TRUE(iterateUntil([&] { return !w.shell->error().has_value(); }));
    EXPECT_EQ(w.visiblePart(), "view");
    EXPECT_EQ(server.pageLoads(), 1);
    EXPECT_EQ(w.shell->overlayRoot(), nullptr);
    EXPECT_EQ(w.overlayLayers(), 0);
}

// Once the page is shown nothing in the shell animates any more, so the window stops
// laying itself out; a spinner left spinning behind the page kept it doing so at every
// frame for as long as the program ran.
TEST(AppShell, WindowGoesQuietOnceThePageIsShown) {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
    PageServer server;
    ShellWindow w(server.url());
    ASSERT_TRUE(iterateUntil([&] { return w.visiblePart() == "view" && server.pageLoads() == 1; }));
    runFor(500);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(w.window);
    ASSERT_NE(clock, nullptr);
    int layouts = 0;
    gulong handler = g_signal_connect_swapped(clock, "layout", G_CALLBACK(+[](int* count) { ++*count; }), &layouts);
    runFor(1000);
    g_signal_handler_disconnect(clock, handler);
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    EXPECT_LT(layouts, 5);
}

// The server is not there: the overlay says so, names the address, and keeps trying on its
// own, saying when; when the server comes up the page comes without a click.
TEST(AppShell, ServerDownAtStartIsNamedAndThePageComesWhenItIsBack) {
    const guint16 port = closedPort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    ShellWindow w(url);
    ASSERT_TRUE(iterateUntil([&] { return w.shell->error().has_value(); }));
    EXPECT_EQ(w.shell->error()->text, kLoadFailure);
    EXPECT_EQ(w.overlayMessage(), kLoadFailure);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w.shell->overlay().parts().address)), url.c_str());
    GtkWidget* status = w.shell->overlay().parts().status;
    EXPECT_TRUE(gtk_widget_get_visible(status));
    EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(status))).rfind("Trying again in ", 0), 0u);
    // An attempt that fails again leaves the overlay in place and waits longer.
    ASSERT_TRUE(iterateUntil([&] { return w.shell->generation() >= 1; }));
    runFor(500);
    EXPECT_EQ(w.overlayLayers(), 1);
    EXPECT_GT(w.shell->overlay().secondsToNextAttempt().value_or(0), 2);

    PageServer server(port);
    ASSERT_TRUE(iterateUntil([&] { return !w.shell->error() && server.pageLoads() == 1; }, 30));
    EXPECT_EQ(w.overlayLayers(), 0);
    EXPECT_EQ(w.visiblePart(), "view");
}

// A self-signed certificate: the reason names it, nothing of the site is ever asked for, and
// nothing tries again on its own; Retry only meets the same refusal.
TEST(AppShell, UntrustedCertificateIsNamedAndNothingOfTheSiteLoads) {
    SelfSignedServer server(scratchFolder);
    ShellWindow w(server.url());
    ASSERT_TRUE(iterateUntil([&] { return w.shell->error().has_value(); }));
    EXPECT_EQ(w.shell->error()->text, "The page failed to load. The certificate of 127.0.0.1 is not trusted.");
    EXPECT_EQ(w.shell->error()->address, server.url());
    EXPECT_FALSE(w.shell->overlay().secondsToNextAttempt().has_value());
    EXPECT_FALSE(gtk_widget_get_visible(w.shell->overlay().parts().status));
    runFor(3000);
    EXPECT_EQ(w.shell->generation(), 0) << "no attempt on its own";
    w.shell->retry();
    ASSERT_TRUE(iterateUntil([&] { return w.shell->error().has_value(); }));
    EXPECT_GE(server.handshakes(), 2);
    EXPECT_EQ(server.requests(), 0);
}

// A host name that does not exist, looked up where names come from /etc/hosts alone (see
// with_private_hosts.sh), so no name server is ever asked.
TEST(AppShell, HostThatCannotBeFoundIsNamed) {
    if (!g_getenv("QUORVEL_TEST_PRIVATE_HOSTS")) GTEST_SKIP() << "needs a private /etc/nsswitch.conf";
    ShellWindow w("http://quorvel-test-host.invalid/start");
    ASSERT_TRUE(iterateUntil([&] { return w.shell->error().has_value(); }));
    const std::string text = w.shell->error()->text;
    EXPECT_TRUE(text == "The page failed to load. The server quorvel-test-host.invalid could not be found." ||
                text == "The page failed to load. This computer is offline.")
        << text;
    EXPECT_EQ(w.shell->error()->address, "http://quorvel-test-host.invalid/start");
    EXPECT_TRUE(w.shell->error()->heals);
}

TEST(AppShell, RetryClearsTheOverlayAtOnceAndStartsANewViewThatLoadsThePageAgain) {
    PageServer server;
    ShellWindow w(server.url());
    ASSERT_TRUE(iterateUntil([&] { return w.visiblePart() == "view" && server.pageLoads() == 1; }));
    w.shell->setError(failure("something failed"));
    GtkWidget* oldContainer = w.shell->webContainerWidget();
    ASSERT_NE(w.shell->retryButton(), nullptr);

    g_signal_emit_by_name(w.shell->retryButton(), "clicked");

    EXPECT_FALSE(w.shell->error().has_value());
    EXPECT_EQ(w.shell->overlayRoot(), nullptr);
    EXPECT_EQ(w.shell->generation(), 1);
    EXPECT_NE(w.shell->webContainerWidget(), oldContainer);
    ASSERT_TRUE(iterateUntil([&] { return w.visiblePart() == "view" && server.pageLoads() == 2; }));
}

// A link into the application: the page on screen goes there in the same view; over a
// failure, a new view starts at the link's page at once instead of trying the failed one again.
TEST(AppShell, ALinkOpensInTheViewOrInANewOneOverAFailure) {
    const guint16 port = closedPort();
    ShellWindow w("http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_TRUE(iterateUntil([&] { return w.shell->error().has_value(); }));
    PageServer server(port);
    const int failed = w.shell->generation();
    w.shell->open(server.url() + "notes");
    EXPECT_FALSE(w.shell->error().has_value());
    EXPECT_EQ(w.shell->generation(), failed + 1);
    ASSERT_TRUE(iterateUntil([&] { return w.visiblePart() == "view" && server.notesLoads() == 1; }));
    EXPECT_EQ(server.pageLoads(), 0);  // the failed address is not tried again

    w.shell->open(server.url());
    ASSERT_TRUE(iterateUntil([&] { return server.pageLoads() == 1; }));
    EXPECT_EQ(w.shell->generation(), failed + 1);
    EXPECT_FALSE(w.shell->error().has_value());
}

// The X window id of the window titled `title`, once it shows; empty if it never does.
std::string findWindow(const std::string& title) {
    const std::string find = "xdotool search --sync --onlyvisible --name '^" + title + "$'";
    g_autofree gchar* out = nullptr;
    if (!g_spawn_command_line_sync(find.c_str(), &out, nullptr, nullptr, nullptr)) return "";
    std::string window = out ? out : "";
    return window.substr(0, window.find('\n'));
}

void runCommand(const std::string& command) {
    gint status = 0;
    ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr)) << command;
    ASSERT_EQ(status, 0) << command;
}

// Presses keys in the window titled `title` as a user would, through the X server.
void pressKeys(const std::string& title, const std::string& combo) {
    const std::string window = findWindow(title);
    ASSERT_FALSE(window.empty());
    runCommand("xdotool mousemove --window " + window + " 200 200 key --delay 50 " + combo);
}

// The usual way back: the server was down, the user starts it and presses Retry. The new
// web view fills the reload slots before the old one is disposed, and the old one must not
// empty them.
TEST(AppShell, ReloadKeysAndActionsWorkAfterRetry) {
    const guint16 port = closedPort();
    ShellWindow w("http://127.0.0.1:" + std::to_string(port) + "/", 1000, 700, "quorvel-retry-reload");
    ASSERT_TRUE(iterateUntil([&] { return w.errorText() == kLoadFailure; }));
    PageServer server(port);
    g_signal_emit_by_name(w.shell->retryButton(), "clicked");
    ASSERT_TRUE(iterateUntil([&] { return w.visiblePart() == "view" && server.pageLoads() == 1; }));
    runFor(300);

    pressKeys("quorvel-retry-reload", "ctrl+r");
    EXPECT_TRUE(iterateUntil([&] { return server.pageLoads() == 2; }));
    pressKeys("quorvel-retry-reload", "ctrl+shift+r");
    EXPECT_TRUE(iterateUntil([&] { return server.pageLoads() == 3; }));
    // app.reload and app.hard-reload reach the same slots over the method channel.
    spawn(process->shellChannel.reload());
    EXPECT_TRUE(iterateUntil([&] { return server.pageLoads() == 4; }));
    spawn(process->shellChannel.hardReload());
    EXPECT_TRUE(iterateUntil([&] { return server.pageLoads() == 5; }));
    EXPECT_FALSE(w.shell->error().has_value());
}

// Something may keep the replaced web view's widget alive for a while after Retry; its page
// still runs, but nothing it does reaches the shell or the bridge.
TEST(AppShell, ReplacedWebViewReportsNothingAfterRetry) {
    PageServer server;
    ShellWindow w(server.url());
    ASSERT_TRUE(iterateUntil([&] { return w.visiblePart() == "view" && server.pageLoads() == 1; }));
    g_autoptr(GtkWidget) oldContainer = GTK_WIDGET(g_object_ref(w.shell->webContainerWidget()));
    auto* oldView = WEBKIT_WEB_VIEW(gtk_stack_get_child_by_name(GTK_STACK(oldContainer), "view"));
    ASSERT_NE(oldView, nullptr);

    w.shell->retry();
    ASSERT_TRUE(iterateUntil([&] { return w.visiblePart() == "view" && server.pageLoads() == 2; }));
    runFor(500);
    w.shell->setError(failure("kept"));

    // A page that calls the bridge, then a failed load, both in the replaced view.
    webkit_web_view_load_uri(oldView, (server.url() + "post").c_str());
    ASSERT_TRUE(iterateUntil([&] { return server.postLoads() == 1; }));
    runFor(1500);
    webkit_web_view_load_uri(oldView, closedPortUrl().c_str());
    runFor(1500);
    EXPECT_EQ(w.errorText(), "kept");
    EXPECT_FALSE(process->bridge.state.workspaceRoot.has_value());
}

TEST(AppShell, TwoErrorReportsShowOnlyTheSecond) {
    ShellWindow w(closedPortUrl());
    w.shell->setError(failure("first"));
    w.shell->setError(failure("second"));
    EXPECT_EQ(w.overlayLayers(), 1);
    EXPECT_EQ(w.overlayMessage(), "second");
}

// The user follows a link and the server drops the connection: the overlay names the page
// the user was opening and takes the keyboard (Retry has the focus, Tab stays on the card),
// and Enter on Retry opens that page, not the entry address.
TEST(AppShell, PageThatFailsWhileNavigatingIsNamedAndRetryByKeyOpensIt) {
    PageServer server;
    server.resetNotes = true;
    ShellWindow w(server.url() + "link", 1000, 700, "quorvel-navigate");
    ASSERT_TRUE(iterateUntil([&] { return w.visiblePart() == "view"; }));
    runFor(1000);
    const std::string window = findWindow("quorvel-navigate");
    ASSERT_FALSE(window.empty());
    runCommand("xdotool mousemove --window " + window + " 300 300 click 1");
    ASSERT_TRUE(iterateUntil([&] { return w.shell->error().has_value(); }));
    EXPECT_EQ(w.shell->error()->text,
              "The page failed to load. The connection to 127.0.0.1 was reset. Start the "
              "web application's server or check APP_BASE_URL.");
    EXPECT_EQ(w.shell->error()->address, server.url() + "notes");

    GtkRoot* root = GTK_ROOT(w.window);
    EXPECT_EQ(gtk_root_get_focus(root), w.shell->retryButton());
    for (int i = 0; i < 3; ++i) {
        runCommand("xdotool key --window " + window + " Tab");
        runFor(200);
        GtkWidget* focus = gtk_root_get_focus(root);
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(gtk_widget_is_ancestor(focus, w.shell->overlayRoot())) << "Tab " << i;
    }
    runCommand("xdotool key --window " + window + " Tab");
    runFor(200);
    EXPECT_EQ(gtk_root_get_focus(root), w.shell->retryButton());

    server.resetNotes = false;
    const int entryLoads = server.pageLoads();
    runCommand("xdotool key --window " + window + " Return");
    ASSERT_TRUE(iterateUntil([&] { return !w.shell->error() && server.notesLoads() == 1; }));
    EXPECT_EQ(server.pageLoads(), entryLoads) << "the entry address was not loaded again";
    EXPECT_EQ(w.overlayLayers(), 0);
}

// The page asks to open an address nothing on this desktop opens: the page hears false, as
// always, and the window says so for a while.
TEST(AppShell, LaunchThatNothingOpensIsSaidInTheWindow) {
    PageServer server;
    ShellWindow w(server.url() + "launch");
    attachWindowNotice(GTK_WINDOW(w.window), GTK_OVERLAY(w.shell->widget()));
    noticeWindow = GTK_WINDOW(w.window);
    GtkWidget* label = testing::findNamed(w.window, kWindowNoticeName);
    ASSERT_NE(label, nullptr);
    auto revealer = [&] { return GTK_REVEALER(gtk_widget_get_ancestor(label, GTK_TYPE_REVEALER)); };
    ASSERT_TRUE(iterateUntil([&] { return gtk_revealer_get_reveal_child(revealer()); }));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)),
                 said("Nothing on this computer opens %s.", "x-quorvel-nothing:hello").c_str());
    EXPECT_TRUE(iterateUntil([&] { return !gtk_revealer_get_reveal_child(revealer()); }));
    noticeWindow = nullptr;
}

TEST(AppShell, OverlayIsAtMost420WideInAWideWindowAndNarrowerInANarrowOne) {
    for (int width : {1200, 320}) {
        ShellWindow w(closedPortUrl(), width, 600);
        w.shell->setError(failure("measured"));
        ASSERT_TRUE(iterateUntil([&] { return gtk_widget_get_width(w.shell->overlayBox()) > 0; }));
        runFor(200);
        const int boxWidth = gtk_widget_get_width(w.shell->overlayBox());
        if (width > 420) {
            EXPECT_EQ(boxWidth, 420);
        } else {
            EXPECT_LT(boxWidth, 420);
            EXPECT_LE(boxWidth, width);
        }
    }
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Web data of this run stays in a scratch folder.
    char pattern[] = "/tmp/quorvel-shell-test-XXXXXX";
    const char* home = g_mkdtemp(pattern);
    if (!home) return 2;
    const std::string base = home;
    quorvel::scratchFolder = base;
    g_setenv("HOME", home, TRUE);
    g_setenv("XDG_DATA_HOME", (base + "/data").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), TRUE);
    gtk_init();
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    quorvel::theme::installMaterialTheme(gdk_display_get_default());
    quorvel::process = new quorvel::Process;
    quorvel::process->shellChannel.install();
    const int result = RUN_ALL_TESTS();
    // The engine's processes may still be writing their caches as they end (Mesa's shader cache
    // on Debian 13): the folder is tried again for a moment before it counts as left behind.
    const std::string command = "rm -rf '" + base + "'";
    bool removed = false;
    for (int attempt = 0; attempt < 20 && !removed; ++attempt) {
        if (attempt > 0) g_usleep(G_USEC_PER_SEC / 4);
        removed = std::system((command + (attempt < 19 ? " 2>/dev/null" : "")).c_str()) == 0;
    }
    if (!removed) return result ? result : 1;
    return result;
}
