// The extensions of the files a desktop runs when it is asked to open them (programs,
// scripts, launchers), on Linux and Windows alike: a file handed over from a page is refused
// by them, whichever system the program runs on, since the file may have come from the other.
#pragma once

#include <array>
#include <string_view>

namespace quorvel {

inline bool hasProgramExtension(std::string_view path) {
    static constexpr std::array<std::string_view, 33> kExtensions{
        "desktop", "sh",  "bash",     "zsh", "csh", "ksh", "fish", "py",  "pyw", "pl",  "rb",
        "run",     "bin", "appimage", "jar", "exe", "com", "bat",  "cmd", "msi", "msp", "ps1",
        "vbs",     "vbe", "js",       "jse", "wsf", "wsh", "lnk",  "url", "scr", "pif", "hta",
    };
    const size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot + 1);
    for (std::string_view known : kExtensions) {
        if (known.size() != extension.size()) continue;
        bool same = true;
        for (size_t i = 0; i < known.size() && same; ++i) {
            char c = extension[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == known[i];
        }
        if (same) return true;
    }
    return false;
}

}  // namespace quorvel
