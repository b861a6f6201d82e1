#include "webview/download_manager.hpp"

#include <exception>

#include "platform/facilities.hpp"
#include "platform/files.hpp"
#include "webview/download_files.hpp"

namespace quorvel::webview {

struct DownloadManager::Entry {
    DownloadItem item;
    std::shared_ptr<DownloadTransfer> transfer;
    std::string folder;     // where the file lands
    std::string temporary;  // where its bytes arrive; empty until decided
    bool replace = false;   // the user chose this exact name and agreed to replace it
};

DownloadManager::DownloadManager(std::string folder, SaveDialog* saveDialog)
    : folder_(std::move(folder)), saveDialog_(saveDialog) {}

Subscription DownloadManager::onChanged(Listener listener) { return listeners_.add(std::move(listener)); }

const DownloadItem* DownloadManager::find(int id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second->item;
}

void DownloadManager::changed(Entry& entry, bool forgotten) {
    // The view as it is now: null once it is gone, so that no list looks at a view that was
    // freed, and a download whose window went shows where a download of no known view does.
    entry.item.view = entry.transfer->view();
    listeners_.emit(entry.item, forgotten);
}

void DownloadManager::take(const std::shared_ptr<DownloadTransfer>& transfer) {
    auto entry = std::make_shared<Entry>();
    entry->item.id = nextId_++;
    entry->transfer = transfer;
    entry->folder = folder_;
    entries_.emplace(entry->item.id, entry);
    // The transfer outlives neither the manager's entries nor the manager itself: every
    // callback finds its entry again by id.
    std::weak_ptr<bool> alive = alive_;
    const int id = entry->item.id;
    auto with = [this, alive, id](auto fn) {
        return [this, alive, id, fn](auto&&... args) {
            if (!alive.lock()) return;
            auto it = entries_.find(id);
            if (it != entries_.end()) fn(*it->second, args...);
        };
    };
    transfer->listen(DownloadEvents{
        .destinationNeeded =
            with([this](Entry& e, const std::string& suggested) { spawn(place(entries_.at(e.item.id), suggested)); }),
        .progress = with([this](Entry& e, double fraction) {
            if (e.item.state != DownloadItem::State::Running) return;
            e.item.progress = fraction;
            changed(e);
        }),
        .finished = with([this](Entry& e) { finish(e); }),
        .failed = with([this](Entry& e, const std::string& message) { fail(e, message); }),
    });
    changed(*entry);
}

Task<void> DownloadManager::place(std::shared_ptr<Entry> entry, std::string suggestedName) {
    std::weak_ptr<bool> alive = alive_;
    std::string name = safeDownloadName(suggestedName);
    if (entry->transfer->userChoosesPlace() && saveDialog_) {
        std::optional<std::string> chosen;
        bool dialogFailed = false;
        try {
            chosen = co_await saveDialog_->chooseSaveLocation(name, entry->transfer->view());
        } catch (...) {
            dialogFailed = true;
        }
        if (!alive.lock() || entry->item.ended()) co_return;
        if (!chosen) {
            // Closing the dialog is the user saying no; a dialog that cannot show falls
            // back to the download folder.
            if (!dialogFailed) {
                entry->transfer->cancel();
                entries_.erase(entry->item.id);
                changed(*entry, true);
                co_return;
            }
        } else {
            entry->folder = folderOfPath(*chosen);
            name = fileNameOfPath(*chosen);
            entry->replace = true;
        }
    }
    entry->item.name = name;
    entry->temporary = temporaryDownloadPath(entry->folder, name);
    entry->item.state = DownloadItem::State::Running;
    entry->transfer->setDestination(entry->temporary);
    changed(*entry);
}

void DownloadManager::finish(Entry& entry) {
    if (entry.item.state != DownloadItem::State::Running) return;
    try {
        entry.item.path = moveIntoPlace(entry.temporary, entry.folder, entry.item.name, entry.replace);
        entry.item.name = fileNameOfPath(entry.item.path);
        entry.item.progress = 1;
        entry.item.state = DownloadItem::State::Finished;
        changed(entry);
    } catch (const std::exception& e) {
        fail(entry, e.what());
    }
}

void DownloadManager::end(Entry& entry, DownloadItem::State state, std::string message) {
    // The engine reports a cancel as a failure of its own afterwards: the download has ended.
    if (entry.item.ended()) return;
    // Only this download's own temporary file; the engine may have removed it already.
    if (!entry.temporary.empty()) {
        try {
            removeFileIfPresent(entry.temporary);
        } catch (const std::exception&) {
            // Left behind, hidden; nothing the user can act on.
        }
    }
    entry.item.state = state;
    entry.item.error = std::move(message);
    changed(entry);
}

void DownloadManager::cancel(int id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    std::shared_ptr<Entry> entry = it->second;
    if (entry->item.ended()) return;
    // Ended first: the engine may report the cancel as a failure while it cancels.
    end(*entry, DownloadItem::State::Cancelled, {});
    entry->transfer->cancel();
}

void DownloadManager::dismiss(int id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    std::shared_ptr<Entry> entry = it->second;
    if (!entry->item.ended()) return;
    entries_.erase(it);
    changed(*entry, true);
}

}  // namespace quorvel::webview
