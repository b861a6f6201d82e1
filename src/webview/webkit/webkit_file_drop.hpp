// Files dropped on a page from a file manager, as Files. WebKitGTK 2.50 hands the page's drop
// event only the files' addresses (text/uri-list) and no File at all, where upload and
// attachment areas read dataTransfer.files. While files are dragged over a view the program
// reads them (the toolkit's drag, never the page, names them) and hands them to a script in a
// world of its own, out of the page's reach; when the engine's drop of exactly those files
// reaches the page, that script replaces it with one that carries them as Files.
#pragma once

#include <webkit/webkit.h>

namespace quorvel::webview {

// The script world and its script, run at the start of every document in every frame.
const char* fileDropWorld();
const char* fileDropScript();

// Follows drags over `view` for as long as it exists.
void followFileDrops(WebKitWebView* view);

}  // namespace quorvel::webview
