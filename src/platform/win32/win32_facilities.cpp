// The system's small services on Windows, through Win32.

// windows.h first: the other Win32 headers build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
// clang-format on
#include <cstdio>
#include <memory>

#include "platform/facilities.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"
#include "platform/win32/wide_text.hpp"

namespace quorvel {

void logWarning(const std::string& message) {
    std::fprintf(stderr, "quorvel: %s\n", message.c_str());
    std::fflush(stderr);
}

std::optional<std::string> environmentValue(const char* name) {
    const std::wstring wideName = win32::toWide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        // A variable set to the empty text also gives 0, without an error.
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < value.size()) {
            value.resize(n);
            return win32::toUtf8(value);
        }
        value.resize(n);
    }
}

std::vector<std::string> commandLineArguments(int, char**) {
    // The arguments as the system holds them (UTF-16), not as the C library decoded them
    // to the local code page, which cannot name every file.
    int count = 0;
    std::unique_ptr<LPWSTR, decltype(&::LocalFree)> args(::CommandLineToArgvW(::GetCommandLineW(), &count),
                                                         &::LocalFree);
    std::vector<std::string> out;
    for (int i = 1; args && i < count; ++i) out.push_back(win32::toUtf8(args.get()[i]));
    return out;
}

std::string lowerCaseText(std::string_view text) {
    const std::wstring wide = win32::toWide(text);
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int n =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), size, nullptr, 0, nullptr, nullptr, 0);
    if (n <= 0) return std::string(text);
    std::wstring lower(static_cast<size_t>(n), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), size, lower.data(), n, nullptr, nullptr, 0);
    return win32::toUtf8(lower);
}

std::string displayFileName(std::string_view name) {
    // Names reach the program from the system in UTF-16 and are always valid; any other
    // text is shown up to its first NUL with U+FFFD for each byte that is no character.
    return validUtf8(name.substr(0, name.find('\0')));
}

std::optional<std::string> systemMediaTypeForExtension(const std::string& extension) {
    // The "Content Type" registered for the extension, as the shell reads it.
    const std::wstring dotted = L"." + win32::toWide(extension);
    wchar_t type[256];
    DWORD size = ARRAYSIZE(type);
    if (FAILED(::AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_CONTENTTYPE, dotted.c_str(), nullptr, type, &size)))
        return std::nullopt;
    std::string mime = win32::toUtf8(type);
    if (mime.empty() || mime == "application/octet-stream") return std::nullopt;
    return mime;
}

namespace {

// A folder the shell knows by its id, in UTF-8; nothing when it has none for this user.
std::optional<std::string> knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
    std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(path, &::CoTaskMemFree);
    if (FAILED(result) || !path || !*path) return std::nullopt;
    return win32::toUtf8(path);
}

size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

std::vector<std::string> userLocaleNames() {
    ULONG count = 0;
    ULONG size = 0;
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {};
    std::wstring list(size, L'\0');
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, list.data(), &size)) return {};
    // Names one after the other, each ending in a NUL, the list in another.
    std::vector<std::string> names;
    for (size_t start = 0; start < list.size() && list[start] != L'\0';) {
        const size_t end = list.find(L'\0', start);
        names.push_back(win32::toUtf8(std::wstring_view(list).substr(start, end - start)));
        start = end + 1;
    }
    return names;
}

std::string downloadFolder() {
    std::optional<std::string> folder = knownFolder(FOLDERID_Downloads);
    if (!folder) {
        const std::optional<std::string> profile = knownFolder(FOLDERID_Profile);
        folder = profile.value_or(environmentValue("USERPROFILE").value_or(".")) + "\\Downloads";
    }
    try {
        createParentFolders(*folder + "\\x");
    } catch (const std::exception& e) {
        logWarning("cannot make the download folder " + *folder + ": " + e.what());
    }
    return *folder;
}

std::string userDataPath(std::string_view folder, std::string_view file) {
    const std::string base =
        knownFolder(FOLDERID_LocalAppData).value_or(environmentValue("LOCALAPPDATA").value_or("."));
    return base + "\\" + std::string(folder) + "\\" + std::string(file);
}

std::string folderOfPath(const std::string& path) {
    const size_t separator = lastSeparator(path);
    if (separator == std::string::npos) return ".";
    // "C:\x" and "\x" keep their root.
    if (separator == 0 || (separator == 2 && path[1] == ':')) return path.substr(0, separator + 1);
    return path.substr(0, separator);
}

std::string fileNameOfPath(const std::string& path) {
    const size_t separator = lastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string pathInFolder(const std::string& folder, std::string_view name) {
    const bool separated = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
    return folder + (separated ? "" : "\\") + std::string(name);
}

}  // namespace quorvel
