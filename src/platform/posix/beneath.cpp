#include "platform/posix/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <vector>

#include "platform/unique_fd.hpp"

namespace quorvel::posix {

namespace {

// Linux gives up on a chain of symbolic links after 40 hops; so does the walk.
constexpr int kMaxLinkHops = 40;

// How often an open that raced with a rename elsewhere is tried again before the walk takes over.
constexpr int kMaxRaceRetries = 16;

// Cleared once the kernel said it has no openat2, so that later opens go straight to the walk.
std::atomic<bool> kernelHasOpenat2{true};

int openByKernel(int folderFd, const std::string& relative, int flags, mode_t mode) {
    struct open_how how = {};
    how.flags = static_cast<unsigned long long>(flags) | O_CLOEXEC;
    // A mode is only allowed with a flag that creates.
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    // EAGAIN: a rename or mount anywhere on the system while the kernel went up through ".."
    // (any program saving a file atomically does one), so it could not be sure it stayed
    // beneath the folder. Nothing was opened or made; the same call is simply tried again.
    int fd = -1;
    for (int attempt = 0; attempt < kMaxRaceRetries; ++attempt) {
        fd = static_cast<int>(::syscall(SYS_openat2, folderFd, path, &how, sizeof how));
        if (fd >= 0 || errno != EAGAIN) break;
    }
    return fd;
}

void splitInto(std::deque<std::string>& names, const std::string& path, bool atFront) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) pieces.emplace_back(path, start, end - start);
        start = end + 1;
    }
    if (atFront) {
        names.insert(names.begin(), pieces.begin(), pieces.end());
    } else {
        names.insert(names.end(), pieces.begin(), pieces.end());
    }
}

int failWith(int error) {
    errno = error;
    return -1;
}

// One name at a time: every folder is opened with O_NOFOLLOW, so a link swapped in after it
// was looked at is refused rather than followed; a link's target is walked in its place,
// from the folder that holds it, and the folders walked through are kept so that ".." goes
// back through the folder actually reached, never above the start.
int openByWalk(int folderFd, const std::string& relative, int flags, mode_t mode) {
    std::deque<std::string> names;
    splitInto(names, relative, false);
    std::vector<UniqueFd> folders;  // below folderFd, deepest last
    auto current = [&] { return folders.empty() ? folderFd : folders.back().get(); };
    int hops = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (folders.empty()) return failWith(EXDEV);
            folders.pop_back();
            continue;
        }
        struct stat st = {};
        const bool found = ::fstatat(current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!found && (errno != ENOENT || !names.empty())) return -1;
        if (found && S_ISLNK(st.st_mode)) {
            if (++hops > kMaxLinkHops) return failWith(ELOOP);
            std::vector<char> target(static_cast<size_t>(st.st_size) + 2);
            const ssize_t n = ::readlinkat(current(), name.c_str(), target.data(), target.size());
            if (n < 0) return -1;
            // Changed since it was looked at: try the name again.
            if (static_cast<size_t>(n) >= target.size()) {
                names.push_front(name);
                continue;
            }
            const std::string link(target.data(), static_cast<size_t>(n));
            if (link.empty()) return failWith(ENOENT);
            if (link.front() == '/') return failWith(EXDEV);
            splitInto(names, link, true);
            continue;
        }
        if (!names.empty()) {
            const int fd = ::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return -1;
            folders.emplace_back(fd);
            continue;
        }
        const int fd = ::openat(current(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) return -1;
        if ((flags & O_PATH) != 0) {
            // O_PATH with O_NOFOLLOW opens a link itself rather than failing on it.
            struct stat opened = {};
            if (::fstat(fd, &opened) != 0 || S_ISLNK(opened.st_mode)) {
                ::close(fd);
                return failWith(ELOOP);
            }
        }
        return fd;
    }
    // Nothing after the last folder: the folder itself.
    return ::openat(current(), ".", flags | O_CLOEXEC, mode);
}

}  // namespace

int openBeneathBy(BeneathMeans means, int folderFd, const std::string& relative, int flags, mode_t mode) {
    if (means == BeneathMeans::Kernel) return openByKernel(folderFd, relative, flags, mode);
    return openByWalk(folderFd, relative, flags, mode);
}

int openBeneath(int folderFd, const std::string& relative, int flags, mode_t mode) {
    if (kernelHasOpenat2.load(std::memory_order_relaxed)) {
        const int fd = openByKernel(folderFd, relative, flags, mode);
        // EPERM: a seccomp filter that refuses calls it does not know, as some containers have.
        // EAGAIN: renames elsewhere kept racing with it; the walk follows the same rules.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EAGAIN)) return fd;
        if (errno == ENOSYS) kernelHasOpenat2.store(false, std::memory_order_relaxed);
    }
    return openByWalk(folderFd, relative, flags, mode);
}

}  // namespace quorvel::posix
