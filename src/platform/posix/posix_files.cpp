// The file operations on Linux: POSIX calls, failures carry errno.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

#include "platform/file_io.hpp"
#include "platform/files.hpp"

namespace quorvel {

namespace {

// Linux gives up on a chain of symbolic links after 40 hops; so do we.
constexpr int kMaxLinkHops = 40;
// Room left in a 255-byte file name for the temporary file's dot, suffix and ".tmp".
constexpr size_t kMaxTempStem = 200;

void requireNoNul(const std::string& path) {
    // The system would silently stop at the NUL and name another file.
    if (path.find('\0') != std::string::npos) throwErrno(EINVAL, "path contains a NUL character");
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string readLink(const std::string& path, size_t sizeHint) {
    std::vector<char> buffer(sizeHint > 0 ? sizeHint + 1 : 256);
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) throwErrno(errno, "cannot read link " + path);
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

struct Target {
    std::string path;                 // never a symbolic link
    std::optional<struct stat> info;  // nothing when no file is there yet
};

// Follows symbolic links at the end of `path` to the file they lead to, which need not exist.
Target followLinks(std::string path) {
    for (int hops = 0;; ++hops) {
        struct stat st = {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return {std::move(path), std::nullopt};
            throwErrno(errno, "cannot inspect " + path);
        }
        if (!S_ISLNK(st.st_mode)) return {std::move(path), st};
        if (hops == kMaxLinkHops) throwErrno(ELOOP, "too many symbolic links at " + path);
        std::string link = readLink(path, static_cast<size_t>(st.st_size));
        if (link.empty() || link.front() != '/') link = folderOf(path).append("/").append(link);
        path = std::move(link);
    }
}

void writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "cannot write");
        }
        content.remove_prefix(static_cast<size_t>(n));
    }
}

std::string randomSuffix() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

// The temporary file: closed, and removed unless it was renamed into place.
struct TempFile {
    UniqueFd fd;
    std::string path;
    bool renamed = false;
    ~TempFile() {
        fd.reset();
        if (!path.empty() && !renamed) ::unlink(path.c_str());
    }
};

void writeInPlace(int fd, std::string_view content) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (::ftruncate(fd, 0) != 0 && errno != EINVAL) throwErrno(errno, "cannot truncate");
    writeAll(fd, content);
}

void syncFolder(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) throwErrno(errno, "cannot open folder " + folder);
    const int result = ::fsync(fd.get());
    const int error = errno;
    // Some file systems cannot sync a folder; the rename is then as durable as they allow.
    if (result != 0 && error != EINVAL && error != ENOTSUP) throwErrno(error, "cannot sync folder " + folder);
}

}  // namespace

bool isPlainName(std::string_view) { return true; }

bool isOrdinaryRoot(std::string_view) { return true; }

bool isRegularFile(const std::string& path) {
    requireNoNul(path);
    struct stat st = {};
    if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throwErrno(errno, "cannot test " + path);
}

std::optional<std::string> readRegularFile(const std::string& path) {
    if (!isRegularFile(path)) return std::nullopt;
    // Non-blocking, so a pipe swapped in since the test cannot hang the worker.
    const ReadableFile file = openForReading(path, O_NONBLOCK | O_NOCTTY);
    if (!S_ISREG(file.info.st_mode)) throwErrno(EINVAL, path + " is not a regular file");
    return readUpTo(file, kNoLimit, path);
}

std::string readFileUpTo(const std::string& path, size_t limit) { return readUpTo(openForReading(path), limit, path); }

void removeFileIfPresent(const std::string& path) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return;
        throwErrno(errno, "cannot test " + path);
    }
    if (S_ISDIR(st.st_mode)) return;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throwErrno(errno, "cannot delete " + path);
}

void createParentFolders(const std::string& path) {
    requireNoNul(path);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    std::filesystem::create_directories(path.substr(0, slash));
}

void replaceFileContent(const std::string& path, std::string_view content) {
    requireNoNul(path);
    const Target target = followLinks(path);

    if (target.info) {
        // Refuse what a write in place would refuse: a folder, a file without write
        // permission, a read-only mount. Renaming over the file would not notice any of them.
        UniqueFd fd(::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd) throwErrno(errno, "cannot write " + target.path);
        if (!S_ISREG(target.info->st_mode)) {
            writeInPlace(fd.get(), content);
            return;
        }
    }

    const size_t slash = target.path.rfind('/');
    const std::string prefix = slash == std::string::npos ? "" : target.path.substr(0, slash + 1);
    const std::string name = target.path.substr(prefix.size());
    if (name.empty()) throwErrno(EISDIR, "cannot write " + target.path);

    TempFile temp;
    for (int attempt = 0; !temp.fd; ++attempt) {
        std::string candidate = prefix + "." + name.substr(0, kMaxTempStem) + "." + randomSuffix() + ".tmp";
        // An existing file's mode is applied below; until then only the owner may open it.
        int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, target.info ? 0600 : 0666);
        if (fd >= 0) {
            temp.fd.reset(fd);
            temp.path = std::move(candidate);
        } else if (errno != EEXIST || attempt == 100) {
            throwErrno(errno, "cannot create a temporary file beside " + target.path);
        }
    }

    if (target.info) {
        const struct stat& old = *target.info;
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            if (::fchown(temp.fd.get(), old.st_uid, old.st_gid) != 0) {
                // Only the owner may give a file away; the writer's ownership stays then.
            }
        }
        if (::fchmod(temp.fd.get(), old.st_mode & 07777) != 0) throwErrno(errno, "cannot set the mode of " + temp.path);
    }
    writeAll(temp.fd.get(), content);
    if (::fsync(temp.fd.get()) != 0) throwErrno(errno, "cannot flush " + temp.path);
    // Closed by hand: a failed close can mean the data never reached the disk.
    if (::close(temp.fd.release()) != 0) throwErrno(errno, "cannot close " + temp.path);
    if (::rename(temp.path.c_str(), target.path.c_str()) != 0) throwErrno(errno, "cannot replace " + target.path);
    temp.renamed = true;
    syncFolder(folderOf(target.path));
}

bool pathIsTaken(const std::string& path) {
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool moveFileUnlessTaken(const std::string& from, const std::string& to) {
    // The kernel refuses when `to` exists. File systems without that flag get a hard link
    // then the removal of the old name, which also fails rather than replace.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        throwErrno(errno, "cannot move " + from + " to " + to);
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        throwErrno(errno, "cannot move " + from + " to " + to);
    }
    ::unlink(from.c_str());
    return true;
}

void moveFileReplacing(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throwErrno(errno, "cannot move " + from);
}

}  // namespace quorvel
