// Opening a file below a folder without ever leaving the folder: a symbolic link may lead
// elsewhere inside it, but an absolute link, a ".." above it or a link whose target is
// outside it fails with EXDEV. The kernel does this itself with openat2(RESOLVE_BENEATH)
// since Linux 5.6; where that call is missing (an older kernel, or a container that filters
// it out) the same rules are kept by walking the path one name at a time.
#pragma once

#include <sys/types.h>

#include <string>

namespace quorvel::posix {

enum class BeneathMeans { Kernel, Walk };

// Opens `relative` ('/'-separated; empty or "." is the folder itself) below the open folder
// `folderFd` with open(2)'s `flags` and `mode`. Returns the new descriptor, or -1 with errno
// set: EXDEV when reaching it would leave the folder, otherwise what open(2) says.
int openBeneath(int folderFd, const std::string& relative, int flags, mode_t mode = 0);

// The same by one given means (the kernel's call answers ENOSYS where it is missing); for
// tests, which hold both to the same cases.
int openBeneathBy(BeneathMeans means, int folderFd, const std::string& relative, int flags, mode_t mode = 0);

}  // namespace quorvel::posix
