// The GTK dialogs and the GIO launcher for real: on an X display of the test's own (see
// run_under_xvfb.sh), with a private scheme handler registered in temporary XDG folders.
#include <gtest/gtest.h>
// After gtest: X11's headers define macros (None, Bool) that gtest uses as names.
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "bridge/desktop_host_bridge.hpp"
#include "bridge/picked_file.hpp"
#include "gui/gui_test_support.hpp"
#include "platform/gtk/gio_url_launcher.hpp"
#include "platform/gtk/gtk_dialogs.hpp"
#include "platform/loop.hpp"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using bridge::Json;

fs::path gScratch;  // made in main(), removed at exit

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Runs the GTK main loop until `done` holds. The limit only keeps a broken run from hanging
// forever; it is far beyond what any step needs.
bool pumpUntil(const std::function<bool()>& done) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a dialog request and holds its outcome.
struct Outcome {
    bool finished = false;
    std::optional<std::string> chosen;
    std::string error;
};

Task<void> capture(Task<std::optional<std::string>> dialog, Outcome& out) {
    try {
        out.chosen = co_await std::move(dialog);
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    out.finished = true;
}

// The one dialog window the choosers put up, once it is on screen.
GtkFileChooserDialog* shownDialog() {
    GtkFileChooserDialog* found = nullptr;
    EXPECT_TRUE(pumpUntil([&] {
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            // The list keeps each window alive after this reference goes.
            g_autoptr(GtkWidget) window = GTK_WIDGET(g_list_model_get_item(toplevels, i));
            if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_mapped(window))
                found = GTK_FILE_CHOOSER_DIALOG(window);
        }
        return found != nullptr;
    }));
    return found;
}

// Selects `path` in the dialog, as a click in its list would, and presses its accept button.
// The dialog accepts only once the folder has loaded and the file shows as selected.
void chooseInDialog(GtkFileChooserDialog* dialog, const fs::path& path) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    ASSERT_TRUE(gtk_file_chooser_set_file(chooser, file, nullptr));
    EXPECT_TRUE(pumpUntil([&] {
        g_autoptr(GFile) selected = gtk_file_chooser_get_file(chooser);
        return selected && g_file_equal(selected, file);
    }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
}

bool filterAccepts(GtkFileFilter* filter, const char* name) {
    g_autoptr(GFileInfo) info = g_file_info_new();
    g_file_info_set_display_name(info, name);
    g_file_info_set_content_type(info, "application/octet-stream");
    return gtk_filter_match(GTK_FILTER(filter), info);
}

TEST(GtkFileDialog, OneCaseInsensitiveFilterNoTitleNoParent) {
    const fs::path photo = gScratch / "pick" / "photo.JPG";
    writeFile(photo, "not really a photo");
    gtk::GtkFileDialog dialogs;
    Outcome outcome;
    spawn(capture(dialogs.chooseFile(bridge::pickerFileFilter()), outcome));

    GtkFileChooserDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
    const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
    EXPECT_TRUE(title == nullptr || *title == '\0') << title;
    EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);

    g_autoptr(GListModel) filters = gtk_file_chooser_get_filters(chooser);
    ASSERT_EQ(g_list_model_get_n_items(filters), 1u);
    g_autoptr(GtkFileFilter) filter = GTK_FILE_FILTER(g_list_model_get_item(filters, 0));
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "Files (*.pdf,*.txt,*.md,*.jpg,*.jpeg,*.png,*.webp,*.gif)");
    for (const char* name : {"photo.JPG", "a.pdf", "NOTES.MD", "x.Jpeg", "y.webp", "z.GIF", "t.txt"})
        EXPECT_TRUE(filterAccepts(filter, name)) << name;
    for (const char* name : {"a.exe", "jpg", "a.jpg.bak", "a.svg"}) EXPECT_FALSE(filterAccepts(filter, name)) << name;

    chooseInDialog(dialog, photo);
    ASSERT_TRUE(pumpUntil([&] { return outcome.finished; }));
    EXPECT_EQ(outcome.chosen, photo.string());
    EXPECT_EQ(outcome.error, "");
}

TEST(GtkFileDialog, ClosingChoosesNothing) {
    gtk::GtkFileDialog dialogs;
    for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
        Outcome outcome;
        spawn(capture(dialogs.chooseFile(bridge::pickerFileFilter()), outcome));
        GtkFileChooserDialog* dialog = shownDialog();
        ASSERT_NE(dialog, nullptr);
        gtk_dialog_response(GTK_DIALOG(dialog), response);
        ASSERT_TRUE(pumpUntil([&] { return outcome.finished; }));
        EXPECT_EQ(outcome.chosen, std::nullopt) << response;
        EXPECT_EQ(outcome.error, "");
    }
}

TEST(GtkFolderDialog, TitledFolderChooser) {
    const fs::path folder = gScratch / "project";
    fs::create_directories(folder);
    gtk::GtkFolderDialog dialogs;
    Outcome outcome;
    spawn(capture(dialogs.chooseFolder("Choose a folder for your project"), outcome));
    GtkFileChooserDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Choose a folder for your project");
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);

    chooseInDialog(dialog, folder);
    ASSERT_TRUE(pumpUntil([&] { return outcome.finished; }));
    EXPECT_EQ(outcome.chosen, folder.string());
}

TEST(GtkSaveDialog, StartsInTheDownloadFolderWithTheSuggestedName) {
    const fs::path downloads = gScratch / "Downloads";
    gtk::GtkSaveDialog dialogs;
    Outcome outcome;
    spawn(capture(dialogs.chooseSaveLocation("report 2024.pdf", nullptr), outcome));
    GtkFileChooserDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
    g_autofree char* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "report 2024.pdf");
    g_autoptr(GFile) folder = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (folder = gtk_file_chooser_get_current_folder(chooser)) != nullptr; }));
    g_autofree char* folderPath = g_file_get_path(folder);
    EXPECT_EQ(fs::path(folderPath), downloads);

    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pumpUntil([&] { return outcome.finished; }));
    EXPECT_EQ(outcome.chosen, (downloads / "report 2024.pdf").string());
}

// A person's way in: the dialog on screen, a path typed on the keyboard, Return.
TEST(GtkFileDialog, PathTypedByKeyboard) {
    const fs::path notes = gScratch / "typed" / "NOTES.MD";
    writeFile(notes, "# typed");
    gtk::GtkFileDialog dialogs;
    Outcome outcome;
    spawn(capture(dialogs.chooseFile(bridge::pickerFileFilter()), outcome));
    GtkFileChooserDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(GDK_IS_X11_SURFACE(gtk_native_get_surface(GTK_NATIVE(dialog))));
    // X delivers the keys in order: the path, then Return.
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(typeIntoWindow(GTK_NATIVE(dialog), "xdotool type --delay 20 \"$1\"\nxdotool key Return\n",
                               notes.string(), &error))
        << (error ? error->message : "");
    ASSERT_TRUE(pumpUntil([&] { return outcome.finished; }));
    EXPECT_EQ(outcome.chosen, notes.string());
}

TEST(GioUrlLauncher, OpensRegisteredSchemeThroughTheBridge) {
    const fs::path received = gScratch / "received.txt";
    auto loop = makeGlibLoop();
    // A variable the program set for itself stays with it; the rest of its environment
    // goes to the application it starts.
    g_setenv("QUORVEL_TEST_OWN", "mine", TRUE);
    g_setenv("QUORVEL_TEST_USERS", "theirs", TRUE);
    gtk::GioUrlLauncher launcher{{"QUORVEL_TEST_OWN"}};
    bridge::DesktopHostBridge host{*loop, nullptr, nullptr, &launcher};
    std::vector<std::string> scripts;
    bridge::EvalJs evalJs = [&scripts](std::string script) -> Task<void> {
        scripts.push_back(std::move(script));
        co_return;
    };

    spawn(bridge::handleQuorvelDesktopHostMessage(
        host, R"({"action":"openExternalUrl","requestId":"u","url":"  quorvel-test:hello?x=%2F&y=1  "})", evalJs));
    ASSERT_TRUE(pumpUntil([&] { return !scripts.empty(); }));
    EXPECT_EQ(scripts[0], R"(window.__quorvelResolveDesktop({"requestId":"u","cancelled":false,"result":true});)");
    ASSERT_TRUE(pumpUntil([&] { return readWhole(received) == "quorvel-test:hello?x=%2F&y=1"; }))
        << readWhole(received);
    EXPECT_EQ(readWhole(gScratch / "received-env.txt"), "unset theirs");

    // A scheme nobody handles: the launcher says no, the page hears "launch_failed".
    std::optional<bool> opened;
    spawn([](gtk::GioUrlLauncher& l, std::optional<bool>& out) -> Task<void> {
        out = co_await l.launch("quorvel-nobody-handles:x");
    }(launcher, opened));
    ASSERT_TRUE(pumpUntil([&] { return opened.has_value(); }));
    EXPECT_EQ(opened, false);
    spawn(bridge::handleQuorvelDesktopHostMessage(
        host, R"({"action":"openExternalUrl","requestId":"n","url":"quorvel-nobody-handles:x"})", evalJs));
    ASSERT_TRUE(pumpUntil([&] { return scripts.size() == 2; }));
    EXPECT_EQ(scripts[1],
              R"(window.__quorvelResolveDesktop({"requestId":"n","cancelled":false,"error":"launch_failed"});)");
}

// The handler for the private scheme: a script that writes the address it was given, and
// which of two variables reached it.
void registerSchemeHandler() {
    const fs::path handler = gScratch / "handler.sh";
    writeFile(handler, "#!/bin/sh\nprintf '%s %s' \"${QUORVEL_TEST_OWN-unset}\" \"${QUORVEL_TEST_USERS-unset}\" > '" +
                           (gScratch / "received-env.txt").string() + "'\nprintf '%s' \"$1\" > '" +
                           (gScratch / "received.txt").string() + ".tmp' && mv '" +
                           (gScratch / "received.txt").string() + ".tmp' '" + (gScratch / "received.txt").string() +
                           "'\n");
    fs::permissions(handler, fs::perms::owner_all);
    writeFile(gScratch / "data" / "applications" / "quorvel-test-handler.desktop",
              "[Desktop Entry]\nType=Application\nName=Quorvel test handler\nExec=" + handler.string() +
                  " %u\nMimeType=x-scheme-handler/quorvel-test;\nNoDisplay=true\n");
    writeFile(gScratch / "config" / "mimeapps.list",
              "[Default Applications]\nx-scheme-handler/quorvel-test=quorvel-test-handler.desktop\n");
    g_setenv("XDG_DATA_HOME", (gScratch / "data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (gScratch / "config").c_str(), TRUE);
    // The save chooser starts in the download folder that the user's folder list names.
    fs::create_directories(gScratch / "Downloads");
    writeFile(gScratch / "config" / "user-dirs.dirs",
              "XDG_DOWNLOAD_DIR=\"" + (gScratch / "Downloads").string() + "\"\n");
}

}  // namespace
}  // namespace quorvel::testing

int main(int argc, char** argv) {
    using namespace quorvel::testing;
    g_autofree char* scratch = g_dir_make_tmp("quorvel-gtk-XXXXXX", nullptr);
    gScratch = scratch;
    g_set_prgname("quorvel-gtk-tests");
    g_set_application_name("Quorvel GTK tests");
    // Before GTK or GIO read anything from the XDG folders.
    registerSchemeHandler();
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check()) {
        std::fprintf(stderr, "no display: run these tests through run_under_xvfb.sh\n");
        fs::remove_all(gScratch);
        return 1;
    }
    int rc = RUN_ALL_TESTS();
    fs::remove_all(gScratch);
    return rc;
}
