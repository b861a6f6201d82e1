// Handing files and addresses to other programs of the desktop, started and not waited for:
// the widgets that ask have nothing to do with the answer, so a failure is only reported on
// stderr. A null launcher launches nothing.
#pragma once

#include <string>

#include "platform/services.hpp"

namespace quorvel {

// Opens `uri` with the desktop's handler for it.
void launchUri(UrlLauncher* launcher, std::string uri);

// The file:// address of an absolute path, escaped as addresses are; empty when the path is
// not absolute.
std::string fileUri(const std::string& path);

// Shows the file at `path` selected in the desktop's file manager. Where there is none (or it
// does not answer), opens the folder that holds the file through `launcher` instead.
void showInFileManager(FileManager* fileManager, UrlLauncher* launcher, std::string path);

}  // namespace quorvel
