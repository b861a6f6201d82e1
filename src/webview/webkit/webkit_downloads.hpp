// Downloads on WebKitGTK: each WebKitDownload as a DownloadTransfer, and the context menu's
// "Save Image As" and "Download Linked File" turned into downloads whose place the user picks.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <memory>

#include "webview/download_transfer.hpp"

namespace quorvel::webview {

class WebKitPageHost;
class WebKitPageState;

// Wraps a download the network session just started. The destination is left to whoever
// listens (decide-destination is held until setDestination() or cancel()), and the engine
// never writes over an existing file. Whether the user places it is asked of the page of its
// view, through `host`, when its destination is decided. `shownBy` is the view whose window
// shows it.
std::shared_ptr<DownloadTransfer> wrapDownload(WebKitDownload* download, WebKitPageHost& host, WebKitWebView* shownBy);

// Replaces the menu's own save items for images, links, video and audio with ones that start
// a download `page` marks so that the user is asked where to save it.
void replaceContextMenuSaveItems(WebKitPageState& page, WebKitContextMenu* menu, WebKitHitTestResult* hit);

}  // namespace quorvel::webview
