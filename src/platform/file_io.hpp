// The POSIX file plumbing the bridge's workers share. Blocking; failures throw
// std::system_error carrying the system's error number.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <limits>
#include <string>

#include "platform/unique_fd.hpp"

namespace quorvel {

// Throws std::system_error for the error number `error` (an errno value) with `what` as
// its message.
[[noreturn]] void throwErrno(int error, const std::string& what);

// A file open for reading, with what fstat said of it once it was open.
struct ReadableFile {
    UniqueFd fd;
    struct stat info = {};
};

// Opens `path` read-only and close-on-exec, with `extraFlags` added, and inspects it.
ReadableFile openForReading(const std::string& path, int extraFlags = 0);

inline constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

// Reads `file` to its end, or until `limit` bytes are in, whichever comes first. A regular
// file's size is the first guess of how much there is, so a file read whole usually takes
// one allocation and ends on the second read. `path` names the file in failures.
std::string readUpTo(const ReadableFile& file, size_t limit, const std::string& path);

}  // namespace quorvel
