/*
 * Opens and reads files through POSIX calls, turning failures into exceptions; the file
 * information taken at opening later guides the read.
 */
#include "platform/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/read_whole.hpp"

namespace quorvel {

void throwErrno(int error, const std::string& what) { throw std::system_error(error, std::generic_category(), what); }

ReadableFile openForReading(const std::string& path, int extraFlags) {
    ReadableFile file;
    file.fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | extraFlags));
    if (!file.fd) throwErrno(errno, "cannot open " + path);
    // Asks the descriptor, not the path, so the information describes the opened file even if the
    // path is replaced meanwhile.
    if (::fstat(file.fd.get(), &file.info) != 0) throwErrno(errno, "cannot inspect " + path);
    return file;
}

std::string readUpTo(const ReadableFile& file, size_t limit, const std::string& path) {
    std::optional<size_t> size;
    // Pipes and devices give no usable size, so the guess stays empty for them.
    if (S_ISREG(file.info.st_mode) && file.info.st_size >= 0) size = static_cast<size_t>(file.info.st_size);
    return readWhole(size, limit, [&](char* buffer, size_t capacity) {
        for (;;) {
            const ssize_t n = ::read(file.fd.get(), buffer, capacity);
            // Zero means the end; a signal's interruption is retried.
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR) throwErrno(errno, "cannot read " + path);
        }
    });
}

}  // namespace quorvel
