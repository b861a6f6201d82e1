#include "webview/download_files.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorvel::webview {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Renames without replacing anything: the kernel refuses when `to` exists. File systems
// without that flag get a hard link then the removal of the old name, which also fails
// rather than replace.
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) fail(errno, "cannot move " + from + " to " + to);
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        fail(errno, "cannot move " + from + " to " + to);
    }
    ::unlink(from.c_str());
    return true;
}

}  // namespace

std::string defaultDownloadFolder() {
    // The desktop's download folder; where it names none, "Downloads" in the home folder, the
    // one xdg-user-dirs makes on a new account and browsers fall back to. A folder configured
    // as the home folder itself is the user's choice and stays.
    const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    g_autofree gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
    std::string folder = xdg && *xdg ? xdg : fallback;
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
        g_warning("cannot make the download folder %s: %s", folder.c_str(), g_strerror(errno));
    }
    return folder;
}

std::string safeDownloadName(std::string_view suggested) {
    const size_t slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name;
    for (char c : suggested) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name += c;
    }
    // Leading blanks and dots would hide the file or make it "." or "..".
    const size_t first = name.find_first_not_of(" .");
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) return "download";
    // Keep within one file-system name (255 bytes) with room for " (999)" and the
    // temporary name's decorations, cutting at a UTF-8 character boundary.
    constexpr size_t kMaxName = 200;
    if (name.size() > kMaxName) {
        size_t cut = kMaxName;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    if (!g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr)) {
        g_autofree gchar* valid = g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size()));
        name = valid;
    }
    return name;
}

std::string numberedName(std::string_view name, int n) {
    if (n == 0) return std::string(name);
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string_view::npos && dot > 0;
    std::string stem(hasExtension ? name.substr(0, dot) : name);
    std::string extension(hasExtension ? name.substr(dot) : std::string_view());
    return stem + " (" + std::to_string(n) + ")" + extension;
}

std::string temporaryDownloadPath(const std::string& folder, std::string_view name) {
    for (;;) {
        g_autofree gchar* random = g_strdup_printf("%08x", g_random_int());
        std::string path = folder + "/." + std::string(name) + "." + random + ".part";
        if (!exists(path)) return path;
    }
}

std::string moveIntoPlace(const std::string& temporary, const std::string& folder, std::string_view name,
                          bool replace) {
    if (replace) {
        std::string target = folder + "/" + std::string(name);
        if (::rename(temporary.c_str(), target.c_str()) != 0) fail(errno, "cannot move " + temporary);
        return target;
    }
    for (int n = 0;; ++n) {
        std::string target = folder + "/" + numberedName(name, n);
        if (renameNoReplace(temporary, target)) return target;
        if (n >= 10000) fail(EEXIST, "no free name for " + std::string(name));
    }
}

}  // namespace quorvel::webview
