#include "platform/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace quorvel {

void throwErrno(int error, const std::string& what) { throw std::system_error(error, std::generic_category(), what); }

ReadableFile openForReading(const std::string& path, int extraFlags) {
    ReadableFile file;
    file.fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | extraFlags));
    if (!file.fd) throwErrno(errno, "cannot open " + path);
    if (::fstat(file.fd.get(), &file.info) != 0) throwErrno(errno, "cannot inspect " + path);
    return file;
}

std::string readUpTo(const ReadableFile& file, size_t limit, const std::string& path) {
    size_t initial = size_t{64} * 1024;
    if (S_ISREG(file.info.st_mode) && file.info.st_size >= 0)
        initial = static_cast<size_t>(file.info.st_size) + 1;  // +1: end of file on the first pass
    std::string content(std::min(initial, limit), '\0');
    size_t used = 0;
    for (;;) {
        if (used == content.size()) {
            if (content.size() == limit) break;
            content.resize(std::min(limit, std::max<size_t>(content.size() * 2, 4096)));
        }
        ssize_t n = ::read(file.fd.get(), content.data() + used, content.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "cannot read " + path);
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    content.resize(used);
    return content;
}

}  // namespace quorvel
