// Every download of the program, from start to a file in place: it takes each download the
// engine reports, decides where it goes (the download folder under a free name, or where the
// user chose for "Save Image As" and "Download Linked File") and keeps a list of them that
// the window shows. The files themselves are handled as download_files.hpp says.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/native_view.hpp"
#include "platform/services.hpp"
#include "webview/download_transfer.hpp"
#include "webview/subscription.hpp"

namespace quorvel::webview {

struct DownloadItem {
    // Finished, Failed and Cancelled are the ends; a download that ended is never resumed.
    enum class State { Starting, Running, Finished, Failed, Cancelled };
    bool ended() const { return state == State::Finished || state == State::Failed || state == State::Cancelled; }
    int id = 0;
    std::string name;  // the file's name as it will be (and once finished, is) on disk
    std::string path;  // the finished file; empty before
    double progress = 0;
    State state = State::Starting;
    std::string error;  // why it failed (Failed only)
    // The view of the page whose window shows it, at the item's last change; null when none is
    // known or it is gone.
    NativeView view = nullptr;
};

class DownloadManager {
public:
    // `folder`: where downloads go unless the user chooses; `saveDialog` asks the user where
    // (null: the folder is used for those too).
    DownloadManager(std::string folder, SaveDialog* saveDialog);
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Told about every change of an item, and once more when it is forgotten (with
    // `forgotten` true: a save the user cancelled in the dialog, or dismiss()).
    using Listener = std::function<void(const DownloadItem& item, bool forgotten)>;
    Subscription onChanged(Listener listener);

    // Takes a download a page reported; the save dialog opens over the window of its view.
    void take(const std::shared_ptr<DownloadTransfer>& transfer);
    // Stops a running download; its partial file is removed.
    void cancel(int id);
    // Forgets an item that has ended.
    void dismiss(int id);
    const DownloadItem* find(int id) const;

private:
    struct Entry;
    Task<void> place(std::shared_ptr<Entry> entry, std::string suggestedName);
    void finish(Entry& entry);
    void fail(Entry& entry, std::string message) { end(entry, DownloadItem::State::Failed, std::move(message)); }
    // Ends a download that has not ended, removing its partial file.
    void end(Entry& entry, DownloadItem::State state, std::string message);
    void changed(Entry& entry, bool forgotten = false);

    std::string folder_;
    SaveDialog* saveDialog_;
    std::map<int, std::shared_ptr<Entry>> entries_;
    ListenerList<DownloadItem, bool> listeners_;
    int nextId_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvel::webview
