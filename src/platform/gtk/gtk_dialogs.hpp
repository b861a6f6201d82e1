// The folder and file choosers as real GTK 4 dialogs. Each is non-modal and has no parent
// window, so the main window stays usable while it is open; it runs on the GTK main loop
// and completes through the dialog's response.
#pragma once

#include "platform/services.hpp"

namespace quorvel::gtk {

class GtkFolderDialog final : public FolderDialog {
public:
    // Folders on the local file system only; a choice without a local path (a network
    // location, for example) completes with nothing, as does closing the dialog.
    Task<std::optional<std::string>> chooseFolder(std::string title) override;
};

class GtkFileDialog final : public FileDialog {
public:
    // One existing file, offered through the one filter given; its extensions match without
    // regard to case, so "photo.JPG" passes a "jpg" filter.
    Task<std::optional<std::string>> chooseFile(FileFilter filter) override;
};

class GtkSaveDialog final : public SaveDialog {
public:
    // Opens in the user's download folder (the home folder where there is none) with the
    // suggested name filled in; the toolkit asks before the choice replaces a file.
    Task<std::optional<std::string>> chooseSaveLocation(std::string suggestedName, NativeView owner) override;
};

}  // namespace quorvel::gtk
