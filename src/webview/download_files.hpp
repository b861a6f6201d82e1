// Where a download's bytes go on disk. A download is written to a hidden temporary file of
// its own in the target folder and moved to its final name only once it is complete, under a
// name that exists nowhere yet ("data.csv", then "data (1).csv", ...): an existing file is
// never overwritten, truncated or removed, and a download that fails leaves nothing behind.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::webview {

// The user's download folder (the desktop's, else ~/Downloads), created when it is missing.
std::string defaultDownloadFolder();

// A plain file name made from what a server or page suggested: its last path component,
// without control characters, never "", "." or "..". Nothing in it can leave the folder.
std::string safeDownloadName(std::string_view suggested);

// "name (n).ext" for n > 0, "name.ext" for 0; the extension is the part after the last dot
// that is not the first character ("archive.tar.gz" keeps ".gz", ".bashrc" has none).
std::string numberedName(std::string_view name, int n);

// A path in `folder` for the bytes of a download of `name` while they arrive: hidden, with a
// random part, not existing when chosen.
std::string temporaryDownloadPath(const std::string& folder, std::string_view name);

// Moves the finished temporary file into `folder` under the first numbered form of `name`
// that is free, without ever replacing a file, and returns the final path. With `replace`
// (the user chose that exact path in a save dialog and agreed to replace it) it takes the
// name itself, replacing what is there. Throws std::system_error when it cannot.
std::string moveIntoPlace(const std::string& temporary, const std::string& folder, std::string_view name,
                          bool replace = false);

}  // namespace quorvel::webview
