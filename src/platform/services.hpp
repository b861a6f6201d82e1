// What the program asks of the desktop: the file dialogs, the URL launcher, the file manager
// and notifications. The GTK
// implementations live in platform/gtk; tests and the headless driver script them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/native_view.hpp"
#include "platform/task.hpp"

namespace quorvel {

// A failure reported by the platform with a code of its own (an error number, a domain
// code); the bridge passes the code on to the page.
class PlatformError : public std::runtime_error {
public:
    PlatformError(std::string code, const std::string& message) : std::runtime_error(message), code_(std::move(code)) {}
    const std::string& code() const noexcept { return code_; }

private:
    std::string code_;
};

class FolderDialog {
public:
    virtual ~FolderDialog() = default;
    // Shows a folder chooser with the given title. Completes with the chosen folder's
    // absolute path, or nothing when the user cancelled or the choice has no local path.
    // Throws PlatformError for a coded failure, any other exception otherwise.
    virtual Task<std::optional<std::string>> chooseFolder(std::string title) = 0;
};

struct FileFilter {
    std::string label;                    // shown to the user
    std::vector<std::string> extensions;  // without the dot, lower case
};

class FileDialog {
public:
    virtual ~FileDialog() = default;
    // Shows an open-file chooser for one existing file. Completes with its path, or
    // nothing when the user cancelled. Failures as for FolderDialog.
    virtual Task<std::optional<std::string>> chooseFile(FileFilter filter) = 0;
};

class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    // Asks where to save a file, offering `suggestedName` in the user's download folder.
    // Completes with the chosen path (the user agreed to replace a file that is there), or
    // nothing when the user cancelled. Failures as for FolderDialog. `owner`: the view the
    // user asked from; the dialog belongs to its
    // window, over it and keeping it waiting while it is open. Null: no window of its own.
    virtual Task<std::optional<std::string>> chooseSaveLocation(std::string suggestedName, NativeView owner) = 0;
};

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // Hands an absolute address to the system's default handler for its scheme.
    // Completes with true when it was opened, false when it was not; throws when the
    // launching service failed or could not be reached.
    virtual Task<bool> launch(std::string uri) = 0;
};

// The count of waiting items (unread mail, messages, tasks) that the desktop shows on the
// program's icon.
class AppBadge {
public:
    virtual ~AppBadge() = default;
    // A count to show; 0 shows none; nothing: a mark without a number.
    virtual void show(std::optional<std::uint64_t> count) = 0;
};

class FileManager {
public:
    virtual ~FileManager() = default;
    // Shows the file at the absolute path `path` selected in the desktop's file manager.
    // Completes with true when a file manager took the request, false when none did.
    virtual Task<bool> showItem(std::string path) = 0;
};

// Shows notifications on the desktop.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    // Shows a notification under `id`, replacing one shown under the same id; `clicked` runs
    // when the user clicks it (at most once).
    virtual void show(const std::string& id, const std::string& title, const std::string& body,
                      std::function<void()> clicked) = 0;
    // Takes it away, if it still shows; its click does nothing any more.
    virtual void withdraw(const std::string& id) = 0;
};

}  // namespace quorvel
