// A small window around the web view host for the end-to-end tests.
//
//   webview_test_host URL TITLE
//
// Shows URL in a window titled TITLE and prints one line per event on standard output:
// "ready" for every ready report, "error: TEXT" for every error report. Lines on standard
// input steer it:
//   folder PATH   the pending folder dialog answers PATH ("folder" alone: cancelled)
//   action NAME   activates the application action app.NAME (reload, hard-reload)
//   retry         replaces the web view with a new instance, as the shell's Retry does
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "bridge/desktop_host_bridge.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/gtk/gtk_keyboard.hpp"
#include "platform/keyboard.hpp"
#include "platform/loop.hpp"
#include "platform/method_channel.hpp"
#include "webview/embedded_windows_web_view.hpp"
#include "webview/webkit/web_view_widget.hpp"
#include "webview/webkit/webkit_engine.hpp"
#include "webview/webkit/webview_shell_actions.hpp"
#include "webview/webview_navigation_policy.hpp"
#include "webview/webview_shell_channel.hpp"

namespace {

using namespace quorvel;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A folder dialog that waits for the test to answer on standard input.
class StdinFolderDialog final : public FolderDialog {
public:
    Task<std::optional<std::string>> chooseFolder(std::string) override {
        Deferred<std::optional<std::string>> answer;
        waiting.push_back(answer);
        say("folder-dialog");
        co_return co_await answer;
    }
    std::deque<Deferred<std::optional<std::string>>> waiting;
};

// A launcher that opens nothing and says what it was given: "launch: URI".
class PrintingLauncher final : public UrlLauncher {
public:
    Task<bool> launch(std::string uri) override {
        say("launch: " + uri);
        co_return true;
    }
};

struct Host {
    Host(std::string address, std::string windowTitle) : url(std::move(address)), title(std::move(windowTitle)) {}

    std::string url;
    std::string title;
    std::unique_ptr<Loop> loop = makeGlibLoop();
    StdinFolderDialog folderDialog;
    PrintingLauncher launcher;
    bridge::DesktopHostBridge bridge{*loop, &folderDialog, nullptr, &launcher};
    webview::WebKitEngine engine{QUORVEL_WEB_EXTENSIONS_DIR, webview::webOriginOf(url)};
    MethodChannelRegistry channels;
    HardwareKeyboard keyboard;
    webview::WebviewShellChannel shellChannel{channels, keyboard};
    webview::WebViewProcessState process{engine, bridge, shellChannel};

    GtkApplication* app = nullptr;  // main's
    GtkWindow* window = nullptr;    // the application's
    GlibPtr<GDataInputStream> input;  // standard input

    void showWebView() {
        GtkWidget* view = webview::createWebViewWidget(
            process, url, [](const std::string& text) { say("error: " + text); }, [] { say("ready"); });
        gtk_window_set_child(window, view);
    }

    void command(const std::string& line) {
        if (line.rfind("folder", 0) == 0) {
            if (folderDialog.waiting.empty()) return;
            auto answer = folderDialog.waiting.front();
            folderDialog.waiting.pop_front();
            if (line.size() > 7) answer.resolve(line.substr(7)); else answer.resolve(std::nullopt);
        } else if (line.rfind("action ", 0) == 0) {
            g_action_group_activate_action(G_ACTION_GROUP(app), line.substr(7).c_str(), nullptr);
        } else if (line == "retry") {
            showWebView();
        }
    }

    void readNextLine() {
        g_data_input_stream_read_line_async(
            input.get(), G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* host = static_cast<Host*>(data);
                gsize length = 0;
                g_autofree char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result,
                                                                             &length, nullptr);
                if (!line) return;  // end of input
                host->command(line);
                host->readNextLine();
            },
            this);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL TITLE\n", argv[0]);
        return 2;
    }
    Host host(argv[1], argv[2]);
    host.shellChannel.install();

    g_autoptr(GtkApplication) app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    host.app = app;
    webview::installWebviewShellActions(host.app, host.channels);
    g_signal_connect(host.app, "activate", G_CALLBACK(+[](GtkApplication* app, gpointer data) {
                         auto* h = static_cast<Host*>(data);
                         h->window = GTK_WINDOW(gtk_application_window_new(app));
                         gtk_window_set_title(h->window, h->title.c_str());
                         gtk_window_set_default_size(h->window, 800, 600);
                         attachHardwareKeyboard(h->window, h->keyboard);
                         h->showWebView();
                         gtk_window_present(h->window);
                         g_autoptr(GInputStream) in = g_unix_input_stream_new(0, FALSE);
                         h->input.reset(g_data_input_stream_new(in));
                         h->readNextLine();
                     }),
                     &host);
    char* appArgs[] = {argv[0], nullptr};
    return g_application_run(G_APPLICATION(host.app), 1, appArgs);
}
