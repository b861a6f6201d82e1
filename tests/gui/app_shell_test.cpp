// The shell screen with the real engine: spinner, error overlay, Retry and ready reports.
// Needs a display (run under Xvfb); pages come from a small HTTP server inside the test.
#include "app/app_shell.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/web_view_widget.hpp"
#include "bridge/desktop_host_bridge.hpp"
#include "browser_ui/browser_keys.hpp"
#include "gui_test_support.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/method_channel.hpp"
#include "platform/scripted_services.hpp"
#include "theme/material_theme.hpp"
#include "webview/user_decisions.hpp"
#include "webview/webkit/webkit_engine.hpp"
#include "webview/webview_shell_channel.hpp"

namespace quorvel {
namespace {

constexpr const char* kLoadFailure =
    "The page failed to load. Start the Next.js app (port 3000) or check APP_BASE_URL.";

using testing::iterateUntil;
using testing::runFor;

// Serves one small page on 127.0.0.1 and counts the requests for it; /post is a page that
// asks the desktop bridge to set the workspace root. `port` 0 takes a free one.
class PageServer {
public:
    explicit PageServer(guint16 port = 0) {
        // Threaded, so the handler may block on the connection while the loop runs.
        service_.reset(g_threaded_socket_service_new(4));
        g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        g_autoptr(GSocketAddress) address = g_inet_socket_address_new(loopback, port);
        g_autoptr(GSocketAddress) effective = nullptr;
        g_autoptr(GError) error = nullptr;
        g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_TCP, nullptr, &effective, &error);
        if (error) ADD_FAILURE() << error->message;
        port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
        g_signal_connect(service_.get(), "run", G_CALLBACK(&PageServer::incoming), this);
        g_socket_service_start(service_.get());
    }
    ~PageServer() {
        g_socket_service_stop(service_.get());
        g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    int pageLoads() const { return pageLoads_; }
    int postLoads() const { return postLoads_; }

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
        const bool page = post || request.starts_with("GET / ");
        if (post) {
            ++self->postLoads_;
        } else if (page) {
            ++self->pageLoads_;
        }
        const std::string body =
            post   ? "<!doctype html><meta charset=utf-8><script>quorvelDesktop.setWorkspaceRoot('/from-old')</script>"
            : page ? "<!doctype html><meta charset=utf-8><title>page</title><p>shell page</p>"
                   : "not found";
        const std::string response =
            std::string(page ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
            "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        g_output_stream_write_all(out, response.data(), response.size(), nullptr, nullptr, nullptr);
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        return TRUE;
    }

    GlibPtr<GSocketService> service_;
    guint16 port_ = 0;
    std::atomic<int> pageLoads_{0};
    std::atomic<int> postLoads_{0};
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

// What main builds once per process.
struct Process {
    std::unique_ptr<Loop> loop = makeGlibLoop();
    ScriptedFolderDialog folders{*loop};
    ScriptedFileDialog files{*loop};
    ScriptedUrlLauncher launcher{*loop};
    bridge::DesktopHostBridge bridge{*loop, &folders, &files, &launcher};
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
        attachBrowserKeys(
            GTK_WINDOW(window), GTK_OVERLAY(overlay),
            {[shown]() -> webview::PageControls* { return webViewControllerOf(shown->webContainerWidget()); },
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
    EXPECT_EQ(*w.shell->error(), "Invalid APP_BASE_URL: no scheme here");
    runFor(300);
    EXPECT_EQ(w.visiblePart(), "spinner");
    EXPECT_EQ(w.overlayLayers(), 1);
}

TEST(AppShell, PageIsShownAndItsReadyReportClearsAnEarlierError) {
    PageServer server;
    ShellWindow w(server.url());
    w.shell->setError(std::string("an earlier error"));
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

TEST(AppShell, UnreachableEntryAddressShowsTheLoadFailureAndItStays) {
    ShellWindow w(closedPortUrl());
    ASSERT_TRUE(iterateUntil([&] { return w.shell->error().has_value(); }));
    EXPECT_EQ(*w.shell->error(), kLoadFailure);
    runFor(1500);
    ASSERT_TRUE(w.shell->error().has_value());
    EXPECT_EQ(w.overlayMessage(), kLoadFailure);
    EXPECT_EQ(w.overlayLayers(), 1);
}

TEST(AppShell, RetryClearsTheOverlayAtOnceAndStartsANewViewThatLoadsThePageAgain) {
    PageServer server;
    ShellWindow w(server.url());
    ASSERT_TRUE(iterateUntil([&] { return w.visiblePart() == "view" && server.pageLoads() == 1; }));
    w.shell->setError(std::string("something failed"));
    GtkWidget* oldContainer = w.shell->webContainerWidget();
    ASSERT_NE(w.shell->retryButton(), nullptr);

    g_signal_emit_by_name(w.shell->retryButton(), "clicked");

    EXPECT_FALSE(w.shell->error().has_value());
    EXPECT_EQ(w.shell->overlayRoot(), nullptr);
    EXPECT_EQ(w.shell->generation(), 1);
    EXPECT_NE(w.shell->webContainerWidget(), oldContainer);
    ASSERT_TRUE(iterateUntil([&] { return w.visiblePart() == "view" && server.pageLoads() == 2; }));
}

// Presses keys in the window titled `title` as a user would, through the X server.
void pressKeys(const std::string& title, const std::string& combo) {
    const std::string find = "xdotool search --sync --onlyvisible --name '^" + title + "$'";
    g_autofree gchar* out = nullptr;
    ASSERT_TRUE(g_spawn_command_line_sync(find.c_str(), &out, nullptr, nullptr, nullptr));
    std::string window = out ? out : "";
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
    const std::string press = "xdotool mousemove --window " + window + " 200 200 key --delay 50 " + combo;
    gint status = 0;
    ASSERT_TRUE(g_spawn_command_line_sync(press.c_str(), nullptr, nullptr, &status, nullptr));
    ASSERT_EQ(status, 0);
}

// The usual way back: the server was down, the user starts it and presses Retry. The new
// web view fills the reload slots before the old one is disposed, and the old one must not
// empty them.
TEST(AppShell, ReloadKeysAndActionsWorkAfterRetry) {
    const guint16 port = closedPort();
    ShellWindow w("http://127.0.0.1:" + std::to_string(port) + "/", 1000, 700, "quorvel-retry-reload");
    ASSERT_TRUE(iterateUntil([&] { return w.shell->error() == std::optional<std::string>(kLoadFailure); }));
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
    w.shell->setError(std::string("kept"));

    // A page that calls the bridge, then a failed load, both in the replaced view.
    webkit_web_view_load_uri(oldView, (server.url() + "post").c_str());
    ASSERT_TRUE(iterateUntil([&] { return server.postLoads() == 1; }));
    runFor(1500);
    webkit_web_view_load_uri(oldView, closedPortUrl().c_str());
    runFor(1500);
    EXPECT_EQ(w.shell->error(), std::optional<std::string>("kept"));
    EXPECT_FALSE(process->bridge.state.workspaceRoot.has_value());
}

TEST(AppShell, TwoErrorReportsShowOnlyTheSecond) {
    ShellWindow w(closedPortUrl());
    w.shell->setError(std::string("first"));
    w.shell->setError(std::string("second"));
    EXPECT_EQ(w.overlayLayers(), 1);
    EXPECT_EQ(w.overlayMessage(), "second");
}

TEST(AppShell, OverlayIsAtMost420WideInAWideWindowAndNarrowerInANarrowOne) {
    for (int width : {1200, 320}) {
        ShellWindow w(closedPortUrl(), width, 600);
        w.shell->setError(std::string("measured"));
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
    const std::string command = "rm -rf '" + base + "'";
    if (std::system(command.c_str()) != 0) return result ? result : 1;
    return result;
}
