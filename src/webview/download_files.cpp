/*
 * Takes a download from a suggested name to a file in its folder: the name is cleaned, a hidden
 * path in that folder receives the bytes, and the complete file is moved to its final name. A name
 * proposed by a page must be cleaned first, since the later steps use the name as given. The only
 * state kept between calls is the random generator.
 */
#include "webview/download_files.hpp"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/facilities.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace quorvel::webview {

std::string defaultDownloadFolder() { return downloadFolder(); }

std::string safeDownloadName(std::string_view suggested) {
    const size_t slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name;
    for (char c : suggested) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be
        // dropped as control characters.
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
        // A three-byte character at bytes 198 to 200 moves the cut from 200 back to 198, so the
        // character goes whole.
        size_t cut = kMaxName;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return validUtf8(name);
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
    // One generator per thread, seeded on first use, so concurrent calls share no state.
    thread_local std::mt19937 generator{std::random_device{}()};
    for (;;) {
        char random[9];
        std::snprintf(random, sizeof random, "%08x", static_cast<unsigned>(generator()));
        std::string path = pathInFolder(folder, "." + std::string(name) + "." + random + ".part");
        if (!pathIsTaken(path)) return path;
    }
}

std::string moveIntoPlace(const std::string& temporary, const std::string& folder, std::string_view name,
                          bool replace) {
    if (replace) {
        std::string target = pathInFolder(folder, name);
        moveFileReplacing(temporary, target);
        return target;
    }
    for (int n = 0;; ++n) {
        std::string target = pathInFolder(folder, numberedName(name, n));
        if (moveFileUnlessTaken(temporary, target)) return target;
        // Checked after the attempt, so the plain name and numbers 1 to 10000 are all tried before
        // this throws.
        if (n >= 10000) {
            throw std::system_error(EEXIST, std::generic_category(), "no free name for " + std::string(name));
        }
    }
}

}  // namespace quorvel::webview
