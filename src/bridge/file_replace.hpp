// Writing a whole file so that a failure or a crash never leaves it half written.
// Blocking; call these on a worker. Failures throw std::system_error carrying errno.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::bridge {

// Creates the folder that holds `path` (the part before its last '/'), with every missing
// ancestor; an existing folder is fine.
void createParentFolders(const std::string& path);

// Makes `content` the whole content of the file at `path`. The new content goes to a fresh
// file beside the target, is flushed to stable storage and then renamed over the target, so
// at every moment the path holds either the old or the new content; after a failure the old
// content is untouched and the temporary file is gone. To the caller it behaves like a
// write in place: a symbolic link is followed and its target replaced (the link stays), an
// existing file keeps its permission bits (and, where allowed, its owner), a new file gets
// 0666 less the umask, and a target the caller may not write is refused with the error a
// write would give (EACCES for a read-only file, EISDIR for a folder). A target that is not
// a regular file (a device, a pipe) has no content to swap and is written in place.
void replaceFileContent(const std::string& path, std::string_view content);

}  // namespace quorvel::bridge
