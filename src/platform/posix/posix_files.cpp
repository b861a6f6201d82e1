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
#include "platform/posix/beneath.hpp"
#include "platform/program_extensions.hpp"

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

// The target of the symbolic link `name` in the open folder `folderFd`.
std::string readLinkIn(int folderFd, const std::string& name, size_t sizeHint) {
    std::vector<char> buffer(sizeHint > 0 ? sizeHint + 1 : 256);
    for (;;) {
        ssize_t n = ::readlinkat(folderFd, name.c_str(), buffer.data(), buffer.size());
        if (n < 0) throwErrno(errno, "cannot read link " + name);
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

std::string readLink(const std::string& path, size_t sizeHint) { return readLinkIn(AT_FDCWD, path, sizeHint); }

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

void writeInPlace(int fd, std::string_view content) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (::ftruncate(fd, 0) != 0 && errno != EINVAL) throwErrno(errno, "cannot truncate");
    writeAll(fd, content);
}

void syncFolder(int folderFd, const std::string& folder) {
    const int result = ::fsync(folderFd);
    const int error = errno;
    // Some file systems cannot sync a folder; the rename is then as durable as they allow.
    if (result != 0 && error != EINVAL && error != ENOTSUP) throwErrno(error, "cannot sync folder " + folder);
}

// The temporary file in its folder: closed, and removed unless it was renamed into place.
struct TempFile {
    int folderFd = -1;
    UniqueFd fd;
    std::string name;
    bool renamed = false;
    ~TempFile() {
        fd.reset();
        if (!name.empty() && !renamed) ::unlinkat(folderFd, name.c_str(), 0);
    }
};

// Replaces the content of `name` in the open folder `folderFd`; `name` is no symbolic link,
// and `info` is what lstat said of it (nothing: no file there yet). `shown` names the file
// in failures.
void replaceIn(int folderFd, const std::string& name, const std::optional<struct stat>& info, std::string_view content,
               const std::string& shown) {
    if (name.empty() || name == "." || name == "..") throwErrno(EISDIR, "cannot write " + shown);
    if (info) {
        // Refuse what a write in place would refuse: a folder, a file without write
        // permission, a read-only mount. Renaming over the file would not notice any of them.
        UniqueFd fd(::openat(folderFd, name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) throwErrno(errno, "cannot write " + shown);
        if (!S_ISREG(info->st_mode)) {
            writeInPlace(fd.get(), content);
            return;
        }
    }

    TempFile temp;
    temp.folderFd = folderFd;
    for (int attempt = 0; !temp.fd; ++attempt) {
        std::string candidate = "." + name.substr(0, kMaxTempStem) + "." + randomSuffix() + ".tmp";
        // An existing file's mode is applied below; until then only the owner may open it.
        int fd = ::openat(folderFd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC,
                          info ? 0600 : 0666);
        if (fd >= 0) {
            temp.fd.reset(fd);
            temp.name = std::move(candidate);
        } else if (errno != EEXIST || attempt == 100) {
            throwErrno(errno, "cannot create a temporary file beside " + shown);
        }
    }

    if (info) {
        const struct stat& old = *info;
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            if (::fchown(temp.fd.get(), old.st_uid, old.st_gid) != 0) {
                // Only the owner may give a file away; the writer's ownership stays then.
            }
        }
        if (::fchmod(temp.fd.get(), old.st_mode & 07777) != 0) throwErrno(errno, "cannot set the mode of " + shown);
    }
    writeAll(temp.fd.get(), content);
    if (::fsync(temp.fd.get()) != 0) throwErrno(errno, "cannot flush " + shown);
    // Closed by hand: a failed close can mean the data never reached the disk.
    if (::close(temp.fd.release()) != 0) throwErrno(errno, "cannot close " + shown);
    if (::renameat(folderFd, temp.name.c_str(), folderFd, name.c_str()) != 0)
        throwErrno(errno, "cannot replace " + shown);
    temp.renamed = true;
    syncFolder(folderFd, shown);
}

// What lstat says of `name` in the open folder `folderFd`; nothing when nothing is there.
std::optional<struct stat> inspectIn(int folderFd, const std::string& name, const std::string& shown) {
    struct stat st = {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return st;
    if (errno == ENOENT) return std::nullopt;
    throwErrno(errno, "cannot inspect " + shown);
}

// A path below a workspace folder, split into the folder that holds the file and its name.
struct Place {
    std::string folder;  // relative to the workspace folder; empty for the folder itself
    std::string name;
};

Place placeOf(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    if (slash == std::string::npos) return {"", relative};
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

// The path the open descriptor `fd` has now, as the kernel tells it.
std::string pathOfDescriptor(int fd) { return readLink("/proc/self/fd/" + std::to_string(fd), 0); }

// Throws the failure of a beneath open: leaving the folder is OutsideFolderError.
[[noreturn]] void throwBeneath(int error, const std::string& what) {
    if (error == EXDEV) throw OutsideFolderError(what + ": the path leads out of the workspace folder");
    throwErrno(error, what);
}

UniqueFd openWorkspaceFolder(const PathBeneath& path) {
    requireNoNul(path.root);
    requireNoNul(path.relative);
    return UniqueFd(::open(path.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Opens the folder `relative` below `rootFd` for `flags`, creating each missing one.
UniqueFd openFolderCreating(int rootFd, const std::string& relative, const std::string& shown) {
    UniqueFd folder(posix::openBeneath(rootFd, relative, O_RDONLY | O_DIRECTORY));
    if (folder) return folder;
    if (errno != ENOENT || relative.empty()) throwBeneath(errno, "cannot open the folder of " + shown);
    const Place place = placeOf(relative);
    UniqueFd parent = openFolderCreating(rootFd, place.folder, shown);
    if (::mkdirat(parent.get(), place.name.c_str(), 0777) != 0 && errno != EEXIST)
        throwErrno(errno, "cannot create the folder of " + shown);
    folder.reset(posix::openBeneath(rootFd, relative, O_RDONLY | O_DIRECTORY));
    if (!folder) throwBeneath(errno, "cannot open the folder of " + shown);
    return folder;
}

}  // namespace

bool isPlainName(std::string_view) { return true; }

bool isOrdinaryRoot(std::string_view) { return true; }

bool isAbsoluteRoot(std::string_view root) { return !root.empty() && root.front() == '/'; }

bool isSystemPseudoFolder(std::string_view folder) {
    for (std::string_view pseudo : {"/proc", "/sys", "/dev"}) {
        if (folder.starts_with(pseudo) && (folder.size() == pseudo.size() || folder[pseudo.size()] == '/')) return true;
    }
    return false;
}

bool isProgramFile(const std::string& path) {
    if (hasProgramExtension(path)) return true;
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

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
    const std::string folder = folderOf(target.path);
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) throwErrno(errno, "cannot open folder " + folder);
    const size_t slash = target.path.rfind('/');
    replaceIn(folderFd.get(), slash == std::string::npos ? target.path : target.path.substr(slash + 1), target.info,
              content, target.path);
}

bool isRegularFileBeneath(const PathBeneath& path) {
    const std::string shown = path.root + "/" + path.relative;
    const UniqueFd root = openWorkspaceFolder(path);
    if (!root) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throwErrno(errno, "cannot open " + path.root);
    }
    const UniqueFd file(posix::openBeneath(root.get(), path.relative, O_PATH));
    if (!file) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throwBeneath(errno, "cannot test " + shown);
    }
    struct stat st = {};
    if (::fstat(file.get(), &st) != 0) throwErrno(errno, "cannot test " + shown);
    return S_ISREG(st.st_mode);
}

std::optional<std::string> readRegularFileBeneath(const PathBeneath& path) {
    const std::string shown = path.root + "/" + path.relative;
    const UniqueFd root = openWorkspaceFolder(path);
    if (!root) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throwErrno(errno, "cannot open " + path.root);
    }
    // Looked at before it is opened for reading: opening a device may do something.
    const UniqueFd found(posix::openBeneath(root.get(), path.relative, O_PATH));
    if (!found) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throwBeneath(errno, "cannot open " + shown);
    }
    struct stat seen = {};
    if (::fstat(found.get(), &seen) != 0) throwErrno(errno, "cannot inspect " + shown);
    if (!S_ISREG(seen.st_mode)) return std::nullopt;
    // Non-blocking, so a pipe swapped in since the test cannot hang the worker.
    ReadableFile file;
    file.fd.reset(posix::openBeneath(root.get(), path.relative, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!file.fd) throwBeneath(errno, "cannot open " + shown);
    if (::fstat(file.fd.get(), &file.info) != 0) throwErrno(errno, "cannot inspect " + shown);
    if (file.info.st_dev != seen.st_dev || file.info.st_ino != seen.st_ino)
        throwErrno(EAGAIN, shown + " changed while it was opened");
    return readUpTo(file, kNoLimit, shown);
}

void writeFileBeneath(const PathBeneath& path, std::string_view content) {
    const std::string shown = path.root + "/" + path.relative;
    UniqueFd root = openWorkspaceFolder(path);
    if (!root && errno == ENOENT) {
        // A workspace folder that is not there yet is made, as the folders below it are.
        std::filesystem::create_directories(path.root);
        root = openWorkspaceFolder(path);
    }
    if (!root) throwErrno(errno, "cannot open " + path.root);

    // Where the file is: a symbolic link at the end is followed, inside the folder only, to
    // the file it names (which need not exist), so that the link stays and its target gets
    // the new content. The folder reached is read back from the kernel, so that a link's
    // ".." starts from where the link really is.
    std::string relative = path.relative;
    const std::string rootPath = pathOfDescriptor(root.get());
    for (int hops = 0;; ++hops) {
        const Place place = placeOf(relative);
        UniqueFd folder = openFolderCreating(root.get(), place.folder, shown);
        const std::optional<struct stat> info = inspectIn(folder.get(), place.name, shown);
        if (!info || !S_ISLNK(info->st_mode)) {
            replaceIn(folder.get(), place.name, info, content, shown);
            return;
        }
        if (hops == kMaxLinkHops) throwErrno(ELOOP, "too many symbolic links at " + shown);
        const std::string folderPath = pathOfDescriptor(folder.get());
        const std::string link = readLinkIn(folder.get(), place.name, static_cast<size_t>(info->st_size));
        if (link.empty()) throwErrno(ENOENT, "cannot follow the link " + shown);
        if (link.front() == '/') throwBeneath(EXDEV, "cannot write " + shown);
        // The folder's path below the workspace folder, then the link's names after it.
        std::string below;
        if (folderPath != rootPath) {
            if (!folderPath.starts_with(rootPath + "/")) throwBeneath(EXDEV, "cannot write " + shown);
            below = folderPath.substr(rootPath.size() + 1);
        }
        std::vector<std::string> names;
        for (const std::string& piece : {below, link}) {
            size_t start = 0;
            while (start <= piece.size()) {
                size_t end = piece.find('/', start);
                if (end == std::string::npos) end = piece.size();
                const std::string name = piece.substr(start, end - start);
                if (name == "..") {
                    if (names.empty()) throwBeneath(EXDEV, "cannot write " + shown);
                    names.pop_back();
                } else if (!name.empty() && name != ".") {
                    names.push_back(name);
                }
                start = end + 1;
            }
        }
        relative.clear();
        for (const std::string& name : names) relative += (relative.empty() ? "" : "/") + name;
    }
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
