// The window's downloads, laid over the page in its bottom-right corner: a snackbar-like
// card per download, from the moment it starts until the user dismisses it.
//
//   report.pdf                        [x]   (the close button once it has ended)
//   ==========--------------                (while it runs)
//   Downloading… 45 %                       ("Done", "Failed: <reason>", "Cancelled")
//                                [Cancel]   (while it runs)
//              [Show in folder]  [Open]     (once it is done)
//
// Open hands the file to its default application; Show in folder asks the desktop's file
// manager to show it, or opens its folder where no file manager answers.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/services.hpp"
#include "webview/download_manager.hpp"

namespace quorvel {

// Widget names, for tests and for finding the parts from outside.
inline constexpr const char* kDownloadListName = "downloads";
inline constexpr const char* kDownloadCardName = "download";
inline constexpr const char* kDownloadNameLabelName = "download-name";
inline constexpr const char* kDownloadStatusLabelName = "download-status";
inline constexpr const char* kDownloadProgressName = "download-progress";
inline constexpr const char* kDownloadCancelName = "download-cancel";
inline constexpr const char* kDownloadOpenName = "download-open";
inline constexpr const char* kDownloadShowName = "download-show";
inline constexpr const char* kDownloadDismissName = "download-dismiss";

// The list (a widget to lay over the page, aligned to the bottom-right corner) listening to
// `downloads` for as long as the widget exists; `downloads` must outlive it. The widget is
// hidden while there is no download to show. `launcher` may be null: Open then does nothing
// and Show in folder relies on the file manager alone; without `fileManager` Show in folder
// opens the folder. `shows` picks the downloads this list shows (empty: all of them).
GtkWidget* createDownloadList(webview::DownloadManager& downloads, UrlLauncher* launcher, FileManager* fileManager,
                              std::function<bool(const webview::DownloadItem&)> shows);

}  // namespace quorvel
