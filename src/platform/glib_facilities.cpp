// The system's small services on Linux, through GLib and GIO.
#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>

#include "platform/facilities.hpp"

namespace quorvel {

std::optional<std::string> environmentValue(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

void logWarning(const std::string& message) { g_warning("%s", message.c_str()); }

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    // Linux hands arguments over as bytes; they are passed on unchanged.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string lowerCaseText(std::string_view text) {
    g_autofree char* lower = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    return lower;
}

std::string displayFileName(std::string_view name) {
    g_autofree char* shown = g_filename_display_name(std::string(name).c_str());
    return shown;
}

std::optional<std::string> systemMediaTypeForExtension(const std::string& extension) {
    std::string probe = "file." + extension;
    gboolean uncertain = FALSE;
    g_autofree char* contentType = g_content_type_guess(probe.c_str(), nullptr, 0, &uncertain);
    if (!contentType || g_content_type_is_unknown(contentType)) return std::nullopt;
    g_autofree char* mime = g_content_type_get_mime_type(contentType);
    if (!mime || std::string_view(mime) == "application/octet-stream") return std::nullopt;
    return std::string(mime);
}

std::optional<std::string> absoluteUriText(const std::string& text) {
    // Relaxed: forgiving of common mistakes, giving nothing rather than failing. Encoded:
    // escapes stay as written, so "a%2Fb" is not turned into "a/b" on the way out.
    g_autoptr(GUri) uri =
        g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED), nullptr);
    if (!uri) return std::nullopt;
    const char* scheme = g_uri_get_scheme(uri);
    if (!scheme || !*scheme) return std::nullopt;
    // The relaxed parser ends the host at a ';' and keeps the rest as the path
    // ("http://a;b" gives host "a", path ";b"). A host followed by a path that does not
    // start with '/' has no text form, so there is nothing to launch.
    const char* host = g_uri_get_host(uri);
    const char* path = g_uri_get_path(uri);
    if (host && path && *path && *path != '/') return std::nullopt;
    g_autofree char* out = g_uri_to_string(uri);
    if (!out) return std::nullopt;
    return std::string(out);
}

std::vector<std::string> userLocaleNames() {
    std::vector<std::string> names;
    for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
    return names;
}

std::string downloadFolder() {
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

std::string userDataPath(std::string_view folder, std::string_view file) {
    const std::string folderName(folder);
    const std::string fileName(file);
    g_autofree gchar* path = g_build_filename(g_get_user_data_dir(), folderName.c_str(), fileName.c_str(), nullptr);
    return path;
}

std::string folderOfPath(const std::string& path) {
    g_autofree gchar* folder = g_path_get_dirname(path.c_str());
    return folder;
}

std::string fileNameOfPath(const std::string& path) {
    g_autofree gchar* name = g_path_get_basename(path.c_str());
    return name;
}

std::string pathInFolder(const std::string& folder, std::string_view name) { return folder + "/" + std::string(name); }

std::optional<std::string> localPathOfFileUri(const std::string& uri) {
    g_autofree char* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) return std::nullopt;
    return std::string(path);
}

}  // namespace quorvel
