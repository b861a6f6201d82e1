#include "platform/gtk/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "platform/glib_ptr.hpp"
#include "platform/i18n.hpp"

namespace quorvel::gtk {

namespace {

using Answer = std::optional<std::string>;

// One open dialog and the request waiting for it.
struct Pending {
    GlibPtr<GtkFileChooserNative> dialog;
    Deferred<Answer> answer;
    Answer chosen;
};

// Runs on a later turn than the response, so the dialog is released outside its own
// signal emission; the waiting request resumes from here, with the dialog gone.
gboolean settle(gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    Deferred<Answer> answer = pending->answer;
    Answer chosen = std::move(pending->chosen);
    pending.reset();
    answer.resolve(std::move(chosen));
    return G_SOURCE_REMOVE;
}

// The local path of the file the dialog has chosen; none for a location without one
// (sftp://, trash:// ...), which counts as no choice.
Answer chosenPath(GtkFileChooser* chooser) {
    g_autoptr(GFile) file = gtk_file_chooser_get_file(chooser);
    if (!file) return std::nullopt;
    g_autofree char* path = g_file_get_path(file);
    if (!path) return std::nullopt;
    return path;
}

void onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    if (response == GTK_RESPONSE_ACCEPT) pending->chosen = chosenPath(GTK_FILE_CHOOSER(dialog));
    // Cancel, close and any other ending leave the choice empty.
    g_signal_handlers_disconnect_by_data(dialog, data);
    gtk_native_dialog_destroy(dialog);
    g_idle_add(settle, pending);
}

// Shows the dialog and waits for its answer. With an `owner` window the dialog is its modal
// child (over it, kept above it); without one it stands alone and nothing waits on it.
Task<Answer> run(GlibPtr<GtkFileChooserNative> dialog, GtkWindow* owner = nullptr) {
    GtkNativeDialog* shown = GTK_NATIVE_DIALOG(dialog.get());
    gtk_native_dialog_set_modal(shown, owner != nullptr);
    gtk_native_dialog_set_transient_for(shown, owner);
    // Deleted by settle, once the dialog has answered.
    auto* pending = new Pending{std::move(dialog), {}, {}};
    Deferred<Answer> answer = pending->answer;
    g_signal_connect(shown, "response", G_CALLBACK(onResponse), pending);
    gtk_native_dialog_show(shown);
    co_return co_await answer;
}

// A file dialog with one filter, `filter`, and the toolkit's default title.
GlibPtr<GtkFileChooserNative> newFileDialog(const FileFilter& filter) {
    GlibPtr<GtkFileChooserNative> dialog(
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    g_autoptr(GtkFileFilter) only = gtk_file_filter_new();
    gtk_file_filter_set_name(only, filter.label.c_str());
    for (const auto& extension : filter.extensions) {
        gtk_file_filter_add_suffix(only, extension.c_str());  // matches any case
    }
    gtk_file_chooser_add_filter(chooser, only);
    gtk_file_chooser_set_filter(chooser, only);
    return dialog;
}

// A save dialog titled "Save As" that starts in the download folder (else the home folder)
// with `suggestedName` filled in.
GlibPtr<GtkFileChooserNative> newSaveDialog(const std::string& suggestedName) {
    GlibPtr<GtkFileChooserNative> dialog(
        gtk_file_chooser_native_new(_("Save As"), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const char* start = downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR) ? downloads : g_get_home_dir();
    g_autoptr(GFile) folder = g_file_new_for_path(start);
    // A folder the chooser cannot enter leaves it where it would start anyway.
    gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
    gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
    return dialog;
}

}  // namespace

Task<std::optional<std::string>> GtkFolderDialog::chooseFolder(std::string title) {
    // Without a display there is nothing to show the dialog on: no choice.
    if (!gdk_display_get_default()) co_return std::nullopt;
    co_return co_await run(GlibPtr<GtkFileChooserNative>(
        gtk_file_chooser_native_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr)));
}

Task<std::optional<std::string>> GtkFileDialog::chooseFile(FileFilter filter) {
    if (!gdk_display_get_default()) co_return std::nullopt;
    co_return co_await run(newFileDialog(filter));
}

Task<std::optional<std::string>> GtkSaveDialog::chooseSaveLocation(std::string suggestedName, NativeView owner) {
    if (!gdk_display_get_default()) co_return std::nullopt;
    GtkRoot* root = owner ? gtk_widget_get_root(owner) : nullptr;
    co_return co_await run(newSaveDialog(suggestedName), GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
}

}  // namespace quorvel::gtk
