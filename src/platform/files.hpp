// The file operations the bridge's workers run, in each platform's own form: POSIX calls on
// Linux (posix/), Win32 calls in UTF-16 on Windows (win32/). Paths are UTF-8 text; both '/'
// and, on Windows, '\' separate folders. Blocking; call these on a worker. Failures throw
// std::system_error carrying the platform's error code (errno on Linux, GetLastError on
// Windows, where access denied is 5).
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvel {

// Whether the system reads `name`, one folder or file name of a path, as that plain name in
// its folder. Every name is on Linux. On Windows these are not: the reserved device names
// (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, and COM and LPT with a superscript 1, 2
// or 3), with or without an extension and in any case; names with a colon (a drive, an
// alternate data stream); and names ending in a dot or a space, which the system drops.
// "." (the folder itself) is a plain name.
bool isPlainName(std::string_view name);

// Whether the system reads `root` as an ordinary path, under which plain names stay plain
// files. Every path is on Linux. On Windows these are not: paths in the "\\?\" and "\\.\"
// forms and UNC paths ("\\server\share"), and NT paths ("\??\"), in either separator;
// the system passes their names on without reading them as above.
bool isOrdinaryRoot(std::string_view root);

// Whether `root` names a folder from the top of the file system: on Linux it starts with '/',
// on Windows with a drive and a separator ("C:\\", "C:/"). Any other root would be found
// from whatever the program's working folder happens to be.
bool isAbsoluteRoot(std::string_view root);

// Whether the absolute, canonical path `folder` is one of the system's pseudo file systems or
// inside one (/proc, /sys and /dev on Linux): their entries are the running system's, its
// processes and devices, and no one's documents. None on Windows.
bool isSystemPseudoFolder(std::string_view folder);

// Whether the file at `path` is one the desktop would run rather than show: a program, a
// script or a launcher (a desktop entry, a shortcut), by its name's extension in any case and,
// on Linux, by its execute permission (links followed). A file that cannot be looked at
// counts as one.
bool isProgramFile(const std::string& path);

// Whether a regular file is at `path`. Nothing there, a folder or any other kind of entry
// is no file; a test that cannot be made (no permission to look, a loop of links) throws.
bool isRegularFile(const std::string& path);

// The whole content of the regular file at `path`, or nothing when no regular file is
// there. Throws when it cannot be read, or when what was opened turns out to be no
// regular file (swapped in since the test).
std::optional<std::string> readRegularFile(const std::string& path);

// Reads the file at `path` to its end, or until `limit` bytes are in, whichever comes first.
std::string readFileUpTo(const std::string& path, size_t limit);

// Creates the folder that holds `path` (the part before its last separator), with every
// missing ancestor; an existing folder is fine.
void createParentFolders(const std::string& path);

// Makes `content` the whole content of the file at `path`. The new content goes to a fresh
// file beside the target, is flushed to stable storage and then put in the target's place
// (a rename on Linux, the replace-file call on Windows), so at every moment the path holds
// either the old or the new content; after a failure the old content is untouched and the
// temporary file is gone. To the caller it behaves like a write in place: a symbolic link
// is followed and its target replaced (the link stays), an existing file keeps its
// permissions (and, where allowed, its owner) and, on Windows, the name it has on disk, and
// a target the caller may not write is refused with the error a write would give (EACCES or
// ERROR_ACCESS_DENIED for a read-only file). On Linux a new file gets 0666 less the umask, a
// folder gives EISDIR, and a target that is not a regular file (a device, a pipe) has no
// content to swap and is written in place.
void replaceFileContent(const std::string& path, std::string_view content);

// A file below a workspace folder: the folder as it was given (on Windows either separator),
// and the path below it, '/'-separated plain names without "..", empty for the folder itself.
struct PathBeneath {
    std::string root;
    std::string relative;
};

// Reaching a PathBeneath would leave its folder: a symbolic link (on Windows, any reparse
// point: a link or a junction) below the folder leads out of it. On Linux a link that stays
// inside the folder is followed; on Windows every reparse point below the folder is refused.
class OutsideFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The same three operations for a file below a workspace folder, never leaving the folder
// (OutsideFolderError otherwise). The folder itself is opened as named, links and all: it is
// the one the user chose.
bool isRegularFileBeneath(const PathBeneath& path);
std::optional<std::string> readRegularFileBeneath(const PathBeneath& path);
// Creates the missing folders on the way (the workspace folder too, when it is missing) and
// replaces the file's content as replaceFileContent does, below the folder all the way.
void writeFileBeneath(const PathBeneath& path, std::string_view content);

// Deletes the file at `path` if one is there; nothing there is fine, and a folder at the
// path is no file and stays.
void removeFileIfPresent(const std::string& path);

// Whether anything is at `path`: a file, a folder, a link (even one leading nowhere), or an
// entry that cannot be looked at (which is no free name either).
bool pathIsTaken(const std::string& path);

// Moves the file at `from` to `to` unless something is at `to` already: false then, with
// nothing moved; no check-then-move gap lets another file be replaced. Throws when it cannot
// move the file for any other reason.
bool moveFileUnlessTaken(const std::string& from, const std::string& to);

// Moves the file at `from` to `to`, replacing the file there. Throws when it cannot.
void moveFileReplacing(const std::string& from, const std::string& to);

}  // namespace quorvel
