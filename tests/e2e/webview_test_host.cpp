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
//   save PATH     the pending save dialog answers PATH ("save" alone: cancelled)
//   locate NAME   prints "at: TITLE X Y": the window and the centre, in window coordinates,
//                 of the first shown widget named NAME (or "at: none")
//   text NAME     prints "text: TEXT", the text of the first shown label named NAME
//
// Around the page it has what the program's window has: the download list, questions before
// outside links, popup windows. Its launcher opens nothing and prints "launch: URI"; its
// save dialog prints "save-dialog NAME" and waits; downloads go to the XDG download folder.
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "app/page_features.hpp"
#include "bridge/desktop_host_bridge.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/gtk/gtk_keyboard.hpp"
#include "platform/gtk/rendering_probe.hpp"
#include "platform/keyboard.hpp"
#include "platform/loop.hpp"
#include "platform/method_channel.hpp"
#include "webview/download_files.hpp"
#include "webview/download_manager.hpp"
#include "webview/embedded_windows_web_view.hpp"
#include "webview/user_decisions.hpp"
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

// A save dialog that waits for the test to answer on standard input.
class StdinSaveDialog final : public SaveDialog {
public:
    Task<std::optional<std::string>> chooseSaveLocation(std::string name) override {
        Deferred<std::optional<std::string>> answer;
        waiting.push_back(answer);
        say("save-dialog " + name);
        co_return co_await answer;
    }
    std::deque<Deferred<std::optional<std::string>>> waiting;
};

// Answers the oldest waiting dialog from a command's argument ("" when cancelled).
void answerOldest(std::deque<Deferred<std::optional<std::string>>>& waiting, const std::string& argument) {
    if (waiting.empty()) return;
    auto answer = waiting.front();
    waiting.pop_front();
    if (argument.empty())
        answer.resolve(std::nullopt);
    else
        answer.resolve(argument);
}

// The first shown widget named `name` below `widget`.
GtkWidget* findNamed(GtkWidget* widget, const std::string& name) {
    if (!gtk_widget_is_visible(widget)) return nullptr;
    if (name == gtk_widget_get_name(widget)) return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = findNamed(child, name)) return found;
    }
    return nullptr;
}

// A launcher that opens nothing and says what it was given: "launch: URI".
class PrintingLauncher final : public UrlLauncher {
public:
    Task<bool> launch(std::string uri) override {
        say("launch: " + uri);
        co_return true;
    }
};

struct Host {
    Host(std::string address, std::string windowTitle, webview::EngineOptions options)
        : url(std::move(address)), title(std::move(windowTitle)), engineOptions(options) {}

    std::string url;
    std::string title;
    webview::EngineOptions engineOptions;
    std::unique_ptr<Loop> loop = makeGlibLoop();
    StdinFolderDialog folderDialog;
    PrintingLauncher launcher;
    StdinSaveDialog saveDialog;
    bridge::DesktopHostBridge bridge{*loop, &folderDialog, nullptr, &launcher};
    webview::WebKitEngine engine{QUORVEL_WEB_EXTENSIONS_DIR, webview::webOriginOf(url), engineOptions};
    webview::DownloadManager downloads{engine, webview::defaultDownloadFolder(), &saveDialog};
    webview::UserDecisions decisions{webview::UserDecisions::defaultPath()};
    PageFeatureServices features{engine, downloads, decisions, &launcher};
    GtkOverlay* content = nullptr;  // the window's, around the web view
    MethodChannelRegistry channels;
    HardwareKeyboard keyboard;
    webview::WebviewShellChannel shellChannel{channels, keyboard};
    webview::WebViewProcessState process{engine, bridge, shellChannel};

    GtkApplication* app = nullptr;    // main's
    GtkWindow* window = nullptr;      // the application's
    GlibPtr<GDataInputStream> input;  // standard input

    void showWebView() {
        GtkWidget* view = webview::createWebViewWidget(
            process, url, [](const std::string& text) { say("error: " + text); }, [] { say("ready"); });
        if (content) {
            // As the shell's Retry: the new view first, then the old one disposed at once.
            GtkWidget* old = gtk_overlay_get_child(content);
            if (old) webview::disposeWebViewWidget(old);
            gtk_overlay_set_child(content, view);
        } else {
            content = attachPageFeatures(window, view, features);
        }
    }

    void command(const std::string& line) {
        if (line.rfind("folder", 0) == 0) {
            answerOldest(folderDialog.waiting, line.size() > 7 ? line.substr(7) : "");
        } else if (line.rfind("save", 0) == 0) {
            answerOldest(saveDialog.waiting, line.size() > 5 ? line.substr(5) : "");
        } else if (line.rfind("locate ", 0) == 0) {
            locate(line.substr(7));
        } else if (line.rfind("text ", 0) == 0) {
            GtkWidget* label = nullptr;
            GListModel* windows = gtk_window_get_toplevels();  // GTK's own list
            for (guint i = 0; !label && i < g_list_model_get_n_items(windows); ++i) {
                g_autoptr(GtkWidget) each = GTK_WIDGET(g_list_model_get_item(windows, i));
                label = findNamed(each, line.substr(5));
            }
            say("text: " + std::string(label && GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : ""));
        } else if (line.rfind("action ", 0) == 0) {
            g_action_group_activate_action(G_ACTION_GROUP(app), line.substr(7).c_str(), nullptr);
        } else if (line == "retry") {
            showWebView();
        }
    }

    void locate(const std::string& name) {
        GListModel* windows = gtk_window_get_toplevels();  // GTK's own list
        for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
            g_autoptr(GtkWindow) each = GTK_WINDOW(g_list_model_get_item(windows, i));
            GtkWidget* found = findNamed(GTK_WIDGET(each), name);
            graphene_rect_t bounds;
            // Not laid out yet counts as not shown: there is nothing to click.
            if (!found || !gtk_widget_compute_bounds(found, GTK_WIDGET(each), &bounds) || bounds.size.width <= 0) {
                continue;
            }
            const char* windowTitle = gtk_window_get_title(each);
            say("at: " + std::string(windowTitle ? windowTitle : "") + " " +
                std::to_string(static_cast<int>(bounds.origin.x + bounds.size.width / 2)) + " " +
                std::to_string(static_cast<int>(bounds.origin.y + bounds.size.height / 2)));
            return;
        }
        say("at: none");
    }

    void readNextLine() {
        g_data_input_stream_read_line_async(
            input.get(), G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* host = static_cast<Host*>(data);
                gsize length = 0;
                g_autofree char* line =
                    g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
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
    // As the program does: the rendering path is chosen before GTK starts.
    const RenderingChoice rendering = gtk::applyRenderingChoice();
    Host host(argv[1], argv[2], {.preferSoftwareCompositing = rendering.path == RenderingPath::Software});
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
