// A small window around the web view host for the end-to-end tests.
//
//   webview_test_host URL TITLE [ADDRESS...]
//
// Shows URL in a window titled TITLE (an empty TITLE: the page's title, as the program does);
// the ADDRESSes are its command line, as the program's (links of the scheme "quorvel").
// and prints one line per event on standard output:
// "ready" for every ready report, "error: TEXT" for every error report. Lines on standard
// input steer it:
//   folder PATH   the pending folder dialog answers PATH ("folder" alone: cancelled)
//   action NAME   activates the application action app.NAME (reload, hard-reload)
//   retry         presses the shell's Retry: a new web view instance replaces the old one
//   save PATH     the pending save dialog answers PATH ("save" alone: cancelled)
//   file PATH     the pending file dialog (a page's pick, a client certificate's file) answers
//                 PATH ("file" alone: cancelled)
//   locate NAME   prints "at: TITLE X Y": the window and the centre, in window coordinates,
//                 of the first shown widget named NAME (or "at: none")
//   text NAME     prints "text: TEXT", the text of the first shown label named NAME
//   click-notification   clicks the newest notification still shown
//   mapped NAME   prints "mapped: yes" when a widget named NAME is on screen (inside a revealer
//                 that shows it, ...), otherwise "mapped: no"
//   focus         prints "focus: NAME", the type name of the widget with the keyboard focus
//                 in the main window, or "focus: none"
//   windows       prints "windows: TITLE|TITLE|...", the titles of GTK's shown windows
//   close TITLE   closes the shown windows titled TITLE (another program's dialog)
//   menu          prints "menu: ITEM|ITEM|...", the items of the context menu that shows, in
//                 order, each unavailable one followed by " (off)" ("menu: " when none shows)
//   chooser TITLE prints "chooser: MANY FILTER|FILTER|..." for the shown file chooser window
//                 titled TITLE: "several" or "one" file, the names of its filters in order, and
//                 the chosen filter's name after a "*"
//   real-save-dialog   later saves ask with the program's own GTK dialog
//   setting NAME  prints "setting: yes" or "setting: no", the boolean GTK setting NAME of the
//                 display (gtk-enable-animations, gtk-application-prefer-dark-theme)
//   owner TITLE   prints "owner: OWNER MODAL" for the shown window titled TITLE: the title of
//                 the window it is transient for ("none") and "modal" or "modeless"
//   toolkit       prints "toolkit: MAJOR.MINOR", the version of the GTK the program runs with
//   clipboard TEXT   puts TEXT on the desktop's clipboard, as another program's copy does
//
// It is the program itself, built by the program's own runProgram() with the same wiring,
// the shell screen with its error overlay and all that a window offers around the page;
// GTK's inspector keys are taken away, as in a release build. Its window keeps TITLE, and its
// size and maximised state are kept in the run's state folder as the program's are. Only
// the services below are the test's: its launcher opens
// nothing and prints "launch: URI"; its save dialog prints "save-dialog NAME" and waits, its
// file dialog "file-dialog";
// downloads go to the XDG download folder; its notifications are printed
// ("notification: TITLE | BODY", "notification-withdrawn").
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_shell.hpp"
#include "app/program.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/gtk/gtk_dialogs.hpp"
#include "platform/task.hpp"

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

// A save dialog that waits for the test to answer on standard input, or, once told to, the
// program's own dialog.
class StdinSaveDialog final : public SaveDialog {
public:
    Task<std::optional<std::string>> chooseSaveLocation(std::string name, NativeView owner) override {
        if (real) co_return co_await real->chooseSaveLocation(std::move(name), owner);
        Deferred<std::optional<std::string>> answer;
        waiting.push_back(answer);
        say("save-dialog " + name);
        co_return co_await answer;
    }
    std::deque<Deferred<std::optional<std::string>>> waiting;
    std::unique_ptr<SaveDialog> real;
};

// A file dialog that waits for the test to answer on standard input.
class StdinFileDialog final : public FileDialog {
public:
    Task<std::optional<std::string>> chooseFile(FileFilter) override {
        Deferred<std::optional<std::string>> answer;
        waiting.push_back(answer);
        say("file-dialog");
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

// The texts of the items below `widget` of a shown menu, in order.
void collectMenuItems(GtkWidget* widget, std::string& items) {
    if (!gtk_widget_get_mapped(widget)) return;
    if (GTK_IS_LABEL(widget) && *gtk_label_get_text(GTK_LABEL(widget)) != '\0') {
        items += (items.empty() ? "" : "|") + std::string(gtk_label_get_text(GTK_LABEL(widget))) +
                 (gtk_widget_is_sensitive(widget) ? "" : " (off)");
        return;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        collectMenuItems(child, items);
    }
}

// The first mapped popover menu below `widget`.
GtkWidget* shownMenu(GtkWidget* widget) {
    if (GTK_IS_POPOVER_MENU(widget) && gtk_widget_get_mapped(widget)) return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = shownMenu(child)) return found;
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

// A desktop that prints the notifications it is given and clicks them on command.
class PrintingNotifier final : public DesktopNotifier {
public:
    void show(const std::string& id, const std::string& title, const std::string& body,
              std::function<void()> clicked) override {
        std::erase_if(shown, [&id](const auto& entry) { return entry.first == id; });
        shown.emplace_back(id, std::move(clicked));
        say("notification: " + title + " | " + body);
    }
    void withdraw(const std::string& id) override {
        if (std::erase_if(shown, [&id](const auto& entry) { return entry.first == id; }) > 0) {
            say("notification-withdrawn");
        }
    }
    void clickNewest() {
        if (shown.empty()) return;
        std::function<void()> clicked = std::move(shown.back().second);
        shown.pop_back();
        clicked();
    }
    std::vector<std::pair<std::string, std::function<void()>>> shown;
};

// What the test steers: the dialogs, launcher and notifier it scripts, and the running
// program once its main window shows.
struct Host {
    StdinFolderDialog* folderDialog = nullptr;
    StdinSaveDialog* saveDialog = nullptr;
    StdinFileDialog* fileDialog = nullptr;
    PrintingNotifier* notifier = nullptr;
    RunningProgram program{};
    GlibPtr<GDataInputStream> input;  // standard input

    void command(const std::string& line) {
        if (line.rfind("folder", 0) == 0) {
            answerOldest(folderDialog->waiting, line.size() > 7 ? line.substr(7) : "");
        } else if (line.rfind("file", 0) == 0) {
            answerOldest(fileDialog->waiting, line.size() > 5 ? line.substr(5) : "");
        } else if (line.rfind("save", 0) == 0) {
            answerOldest(saveDialog->waiting, line.size() > 5 ? line.substr(5) : "");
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
            g_action_group_activate_action(G_ACTION_GROUP(program.app), line.substr(7).c_str(), nullptr);
        } else if (line == "click-notification") {
            notifier->clickNewest();
        } else if (line == "retry") {
            program.shell->retry();
        } else if (line.rfind("mapped ", 0) == 0) {
            bool mapped = false;
            forEachShownWindow([&mapped, name = line.substr(7)](GtkWindow* each) {
                GtkWidget* found = findNamed(GTK_WIDGET(each), name);
                mapped = mapped || (found && gtk_widget_get_mapped(found));
            });
            say(std::string("mapped: ") + (mapped ? "yes" : "no"));
        } else if (line.rfind("setting ", 0) == 0) {
            gboolean value = FALSE;
            g_object_get(gtk_settings_get_default(), line.substr(8).c_str(), &value, nullptr);
            say(std::string("setting: ") + (value ? "yes" : "no"));
        } else if (line == "focus") {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(program.mainWindow));
            say("focus: " + std::string(focus ? G_OBJECT_TYPE_NAME(focus) : "none"));
        } else if (line == "windows") {
            std::string titles;
            forEachShownWindow([&titles](GtkWindow* each) {
                const char* shown = gtk_window_get_title(each);
                titles += (titles.empty() ? "" : "|") + std::string(shown ? shown : "");
            });
            say("windows: " + titles);
        } else if (line == "menu") {
            std::string items;
            forEachShownWindow([&items](GtkWindow* each) {
                if (GtkWidget* menu = items.empty() ? shownMenu(GTK_WIDGET(each)) : nullptr) {
                    collectMenuItems(menu, items);
                }
            });
            say("menu: " + items);
        } else if (line.rfind("chooser ", 0) == 0) {
            std::string shown = "none";
            forEachShownWindow([&shown, wanted = line.substr(8)](GtkWindow* each) {
                const char* title = gtk_window_get_title(each);
                if (!GTK_IS_FILE_CHOOSER(each) || !title || wanted != title) return;
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                GtkFileChooser* chooser = GTK_FILE_CHOOSER(each);
                shown = gtk_file_chooser_get_select_multiple(chooser) ? "several " : "one ";
                g_autoptr(GListModel) filters = gtk_file_chooser_get_filters(chooser);
                GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
                for (guint i = 0; i < g_list_model_get_n_items(filters); ++i) {
                    g_autoptr(GtkFileFilter) filter = GTK_FILE_FILTER(g_list_model_get_item(filters, i));
                    const char* name = gtk_file_filter_get_name(filter);
                    shown += std::string(i ? "|" : "") + (filter == current ? "*" : "") + (name ? name : "");
                }
                G_GNUC_END_IGNORE_DEPRECATIONS
            });
            say("chooser: " + shown);
        } else if (line == "real-save-dialog") {
            saveDialog->real = std::make_unique<gtk::GtkSaveDialog>();
        } else if (line.rfind("owner ", 0) == 0) {
            std::string owner = "none";
            bool modal = false;
            forEachShownWindow([&owner, &modal, wanted = line.substr(6)](GtkWindow* each) {
                const char* shown = gtk_window_get_title(each);
                if (!shown || wanted != shown) return;
                GtkWindow* parent = gtk_window_get_transient_for(each);
                const char* parentTitle = parent ? gtk_window_get_title(parent) : nullptr;
                owner = parent ? (parentTitle ? parentTitle : "") : "none";
                modal = gtk_window_get_modal(each);
            });
            say("owner: " + owner + (modal ? " modal" : " modeless"));
        } else if (line.rfind("clipboard ", 0) == 0) {
            gdk_clipboard_set_text(gdk_display_get_clipboard(gdk_display_get_default()), line.substr(10).c_str());
        } else if (line == "toolkit") {
            say("toolkit: " + std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()));
        } else if (line.rfind("close ", 0) == 0) {
            const std::string closing = line.substr(6);
            forEachShownWindow([&closing](GtkWindow* each) {
                const char* shown = gtk_window_get_title(each);
                if (shown && closing == shown) gtk_window_close(each);
            });
        }
    }

    static void forEachShownWindow(const std::function<void(GtkWindow*)>& visit) {
        GListModel* windows = gtk_window_get_toplevels();  // GTK's own list
        for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
            g_autoptr(GtkWindow) each = GTK_WINDOW(g_list_model_get_item(windows, i));
            if (gtk_widget_get_visible(GTK_WIDGET(each))) visit(each);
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
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s URL TITLE [ADDRESS...]\n", argv[0]);
        return 2;
    }
    Host host;
    ProgramServices services;
    auto folderDialog = std::make_unique<StdinFolderDialog>();
    auto saveDialog = std::make_unique<StdinSaveDialog>();
    auto fileDialog = std::make_unique<StdinFileDialog>();
    auto notifier = std::make_unique<PrintingNotifier>();
    host.folderDialog = folderDialog.get();
    host.saveDialog = saveDialog.get();
    host.fileDialog = fileDialog.get();
    host.notifier = notifier.get();
    services.folderDialog = std::move(folderDialog);
    services.saveDialog = std::move(saveDialog);
    services.fileDialog = std::move(fileDialog);
    services.notifier = std::move(notifier);
    services.urlLauncher = std::make_unique<PrintingLauncher>();
    // The addresses after the title are the program's command line; its links have the
    // program's own scheme.
    ProgramOptions options{.entryUrl = argv[1], .urlScheme = "quorvel", .arguments = {argv + 3, argv + argc}};
    if (*argv[2] != '\0') options.fixedTitle = std::string(argv[2]);
    options.onShellReport = [](const std::optional<webview::PageFailure>& failure) {
        say(failure ? "error: " + failure->text : "ready");
    };
    options.onStarted = [&host](RunningProgram& running) {
        host.program = running;
        g_autoptr(GInputStream) in = g_unix_input_stream_new(0, FALSE);
        host.input.reset(g_data_input_stream_new(in));
        host.readNextLine();
    };
    return runProgram(options, std::move(services));
}
