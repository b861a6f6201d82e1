/*
 * Makes the GTK file dialog, which needs nothing from the loop.
 */
#include "app/file_dialog_factory.hpp"

#include "platform/gtk/gtk_dialogs.hpp"

namespace quorvel {

std::unique_ptr<FileDialog> makeFileDialog(Loop&) { return std::make_unique<gtk::GtkFileDialog>(); }

}  // namespace quorvel
