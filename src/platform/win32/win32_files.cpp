// The file operations on Windows: Win32 calls on UTF-16 paths; failures carry GetLastError.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "platform/files.hpp"
#include "platform/program_extensions.hpp"
#include "platform/read_whole.hpp"
#include "platform/win32/wide_text.hpp"

namespace quorvel {

using win32::throwLastError;
using win32::throwWin32;
using win32::UniqueHandle;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes of a file that a replaced file keeps (read-only ones are refused before).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// Room left in a 255-character file name for the temporary file's dot, suffix and ".tmp".
constexpr size_t kMaxTempStem = 200;

// `path` in UTF-16 with '\' separators, as every Win32 call here takes it.
std::wstring widePath(const std::string& path) {
    // The system would silently stop at the NUL and name another file.
    if (path.find('\0') != std::string::npos) throwWin32(ERROR_INVALID_NAME, "path contains a NUL character");
    std::wstring wide = win32::toWide(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

// Whether a failed open or test means that nothing is at the path.
bool isAbsent(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY;
}

// Whether the open `file` is a regular file: on a disk, and no folder.
bool isRegular(HANDLE file) {
    if (::GetFileType(file) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) throwLastError("cannot inspect a file");
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Opens `path` for `access`; links are followed, folders may be opened. An empty handle
// when nothing is there; throws on any other failure.
UniqueHandle openExisting(const std::string& path, DWORD access, DWORD flags, const char* what) {
    UniqueHandle file(::CreateFileW(widePath(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        if (!isAbsent(error)) throwWin32(error, what + (" " + path));
    }
    return file;
}

std::string readAll(HANDLE file, size_t limit, const std::string& path) {
    LARGE_INTEGER size{};
    std::optional<size_t> known;
    if (::GetFileSizeEx(file, &size) && size.QuadPart >= 0) known = static_cast<size_t>(size.QuadPart);
    return readWhole(known, limit, [&](char* buffer, size_t capacity) {
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min<size_t>(capacity, 1u << 30));
        if (!::ReadFile(file, buffer, want, &got, nullptr)) throwLastError("cannot read " + path);
        return static_cast<size_t>(got);
    });
}

void writeAll(HANDLE file, std::string_view content, const std::wstring& path) {
    while (!content.empty()) {
        const DWORD want = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, content.data(), want, &written, nullptr))
            throwLastError("cannot write " + win32::toUtf8(path));
        content.remove_prefix(written);
    }
}

// The path the open `file` has on disk: links resolved, and each name in the case it is
// stored in, so that a write to "README.md" replaces "readme.md" and keeps its name.
std::wstring pathOnDisk(HANDLE file) {
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(file, out.data(), static_cast<DWORD>(out.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) throwLastError("cannot tell the path of a file");
        if (n < out.size()) {
            out.resize(n);
            return out;
        }
        out.resize(n);
    }
}

std::wstring randomSuffix() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    wchar_t text[17];
    std::swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

// The temporary file: closed, and deleted unless it took the target's place.
struct TempFile {
    UniqueHandle handle;
    std::wstring path;
    bool moved = false;
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        handle.reset();
        if (!path.empty() && !moved) ::DeleteFileW(path.c_str());
    }
};

// Creates the folder `folder` (wide, '\' separators), and its missing ancestors first.
void createFolder(const std::wstring& folder) {
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return;
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = ::GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
        throwWin32(error, "not a folder: " + win32::toUtf8(folder));
    }
    const size_t slash = folder.rfind(L'\\');
    // A drive ("C:") or the top of a path has no parent to make.
    const bool hasParent =
        slash != std::wstring::npos && slash > 0 && folder[slash - 1] != L':' && folder[slash - 1] != L'\\';
    if (error == ERROR_PATH_NOT_FOUND && hasParent) {
        createFolder(folder.substr(0, slash));
        if (::CreateDirectoryW(folder.c_str(), nullptr)) return;
        error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS) return;  // made by someone else meanwhile
    }
    throwWin32(error, "cannot create the folder " + win32::toUtf8(folder));
}

// Whether `stem` (a name up to its first dot) names a device in every folder.
bool isReservedDeviceName(std::string_view stem) {
    // The spaces before the dot do not count ("NUL .txt" is NUL).
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper(stem);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    const std::string_view head = std::string_view(upper).substr(0, 3);
    if (head != "COM" && head != "LPT") return false;
    if (upper.size() == 4) return upper[3] >= '0' && upper[3] <= '9';
    // U+00B9, U+00B2 and U+00B3 (superscript one, two and three) in UTF-8.
    return upper.size() == 5 && upper[3] == '\xC2' && (upper[4] == '\xB9' || upper[4] == '\xB2' || upper[4] == '\xB3');
}

// The folders from a workspace folder down to a file's folder, each held open so that none
// can be renamed, deleted or swapped for a link while the file is used, and the file's full
// path. Nothing when a folder on the way is missing (and not to be made).
struct HeldPath {
    std::vector<UniqueHandle> folders;
    std::wstring full;
};

// Opens `path` itself, a reparse point (a symbolic link, a junction) as the point and not
// what it leads to; an empty handle when nothing is there. Shared for reading and writing
// only: while it is held it cannot be renamed or deleted.
UniqueHandle openItself(const std::wstring& path, const std::string& shown) {
    UniqueHandle item(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!item) {
        const DWORD error = ::GetLastError();
        if (!isAbsent(error)) throwWin32(error, "cannot open " + shown);
    }
    return item;
}

DWORD attributesOf(HANDLE item, const std::string& shown) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(item, &info)) throwLastError("cannot inspect " + shown);
    return info.dwFileAttributes;
}

// Walks `path` below its workspace folder. A reparse point anywhere below the folder may
// lead out of it and is refused; the last name is only looked at (and may be missing).
std::optional<HeldPath> holdBeneath(const PathBeneath& path, bool createFolders) {
    const std::string shown = path.root + "/" + path.relative;
    HeldPath held;
    held.full = widePath(path.root);
    while (held.full.size() > 1 && held.full.back() == L'\\' && held.full[held.full.size() - 2] != L':')
        held.full.pop_back();
    if (createFolders) createFolder(held.full);
    UniqueHandle root(::CreateFileW(held.full.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!root) {
        const DWORD error = ::GetLastError();
        if (isAbsent(error)) return std::nullopt;
        throwWin32(error, "cannot open " + path.root);
    }
    held.folders.push_back(std::move(root));
    const std::wstring relative = widePath(path.relative);
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find(L'\\', start);
        if (end == std::wstring::npos) end = relative.size();
        const std::wstring name = relative.substr(start, end - start);
        const bool last = end == relative.size();
        start = end + 1;
        if (name.empty() || name == L".") continue;
        held.full += L"\\" + name;
        UniqueHandle item = openItself(held.full, shown);
        if (!item && !last && createFolders) {
            createFolder(held.full);
            item = openItself(held.full, shown);
        }
        if (!item) {
            if (last) return held;
            return std::nullopt;
        }
        const DWORD attributes = attributesOf(item.get(), shown);
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            throw OutsideFolderError("cannot use " + shown + ": a link or junction below the workspace folder");
        if (!last) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) throwWin32(ERROR_PATH_NOT_FOUND, "not a folder: " + shown);
            held.folders.push_back(std::move(item));
        }
    }
    return held;
}

}  // namespace

bool isPlainName(std::string_view name) {
    if (name == ".") return true;
    if (name.find(':') != std::string_view::npos) return false;
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return false;
    return !isReservedDeviceName(name.substr(0, name.find('.')));
}

bool isOrdinaryRoot(std::string_view root) {
    auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    if (root.size() >= 2 && isSeparator(root[0]) && isSeparator(root[1])) return false;
    return !(root.size() >= 4 && isSeparator(root[0]) && root[1] == '?' && root[2] == '?' && isSeparator(root[3]));
}

bool isAbsoluteRoot(std::string_view root) {
    const bool drive = root.size() >= 3 && ((root[0] >= 'A' && root[0] <= 'Z') || (root[0] >= 'a' && root[0] <= 'z'));
    return drive && root[1] == ':' && (root[2] == '\\' || root[2] == '/');
}

bool isSystemPseudoFolder(std::string_view) { return false; }

bool isProgramFile(const std::string& path) { return hasProgramExtension(path); }

bool isRegularFile(const std::string& path) {
    // Opened for no access at all: enough to ask what it is.
    const UniqueHandle file = openExisting(path, 0, FILE_FLAG_BACKUP_SEMANTICS, "cannot test");
    return file && isRegular(file.get());
}

std::optional<std::string> readRegularFile(const std::string& path) {
    // One open both tests and reads, so nothing can be swapped in between.
    const UniqueHandle file = openExisting(path, GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS, "cannot open");
    if (!file || !isRegular(file.get())) return std::nullopt;
    return readAll(file.get(), std::numeric_limits<size_t>::max(), path);
}

std::string readFileUpTo(const std::string& path, size_t limit) {
    const UniqueHandle file = openExisting(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL, "cannot open");
    if (!file) throwWin32(ERROR_FILE_NOT_FOUND, "cannot open " + path);
    return readAll(file.get(), limit, path);
}

void createParentFolders(const std::string& path) {
    const std::wstring wide = widePath(path);
    const size_t slash = wide.rfind(L'\\');
    if (slash == std::wstring::npos || slash == 0 || wide[slash - 1] == L':') return;
    createFolder(wide.substr(0, slash));
}

void replaceFileContent(const std::string& path, std::string_view content) {
    std::wstring target = widePath(path);
    bool exists = false;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    {
        // Opening the file for writing refuses what a write in place would refuse (a
        // read-only file, a folder: access denied), which the replace-file call would not
        // notice, and tells where the file really is.
        UniqueHandle file(::CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            exists = true;
            target = pathOnDisk(file.get());
            BY_HANDLE_FILE_INFORMATION info{};
            if (!::GetFileInformationByHandle(file.get(), &info)) throwLastError("cannot inspect " + path);
            attributes = info.dwFileAttributes & kKeptAttributes;
            if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
        } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
            throwWin32(error, "cannot write " + path);
        }
    }

    const size_t slash = target.rfind(L'\\');
    const std::wstring prefix = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
    const std::wstring name = target.substr(prefix.size());
    if (name.empty()) throwWin32(ERROR_ACCESS_DENIED, "cannot write " + path);

    TempFile temp;
    for (int attempt = 0; !temp.handle; ++attempt) {
        std::wstring candidate = prefix + L"." + name.substr(0, kMaxTempStem) + L"." + randomSuffix() + L".tmp";
        temp.handle.reset(
            ::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (temp.handle) {
            temp.path = std::move(candidate);
        } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_EXISTS || attempt == 100) {
            throwWin32(error, "cannot create a temporary file beside " + path);
        }
    }
    writeAll(temp.handle.get(), content, temp.path);
    if (!::FlushFileBuffers(temp.handle.get())) throwLastError("cannot flush " + win32::toUtf8(temp.path));
    // Closed by hand: a failed close can mean the data never reached the disk.
    if (!::CloseHandle(temp.handle.release())) throwLastError("cannot close " + win32::toUtf8(temp.path));

    // The file's own attributes go with the new content: the replace-file call keeps them on
    // Windows, but not every implementation of it does.
    if (exists && !::SetFileAttributesW(temp.path.c_str(), attributes))
        throwLastError("cannot set the attributes of " + win32::toUtf8(temp.path));
    // An existing file is replaced by the system's own call, which keeps its security and
    // name; a new one is moved into place.
    const BOOL done =
        exists ? ::ReplaceFileW(target.c_str(), temp.path.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                nullptr)
               : ::MoveFileExW(temp.path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!done) throwLastError("cannot replace " + path);
    temp.moved = true;
}

bool isRegularFileBeneath(const PathBeneath& path) {
    const std::optional<HeldPath> held = holdBeneath(path, false);
    return held && isRegularFile(win32::toUtf8(held->full));
}

std::optional<std::string> readRegularFileBeneath(const PathBeneath& path) {
    const std::optional<HeldPath> held = holdBeneath(path, false);
    if (!held) return std::nullopt;
    const std::string shown = path.root + "/" + path.relative;
    // The file opened as itself: a link put in its place since the walk is refused, not followed.
    const UniqueHandle file(::CreateFileW(held->full.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        if (isAbsent(error)) return std::nullopt;
        throwWin32(error, "cannot open " + shown);
    }
    if (attributesOf(file.get(), shown) & FILE_ATTRIBUTE_REPARSE_POINT)
        throw OutsideFolderError("cannot read " + shown + ": a link below the workspace folder");
    if (!isRegular(file.get())) return std::nullopt;
    return readAll(file.get(), std::numeric_limits<size_t>::max(), shown);
}

void writeFileBeneath(const PathBeneath& path, std::string_view content) {
    const std::optional<HeldPath> held = holdBeneath(path, true);
    if (!held) throwWin32(ERROR_PATH_NOT_FOUND, "cannot write " + path.root + "/" + path.relative);
    replaceFileContent(win32::toUtf8(held->full), content);
}

void removeFileIfPresent(const std::string& path) {
    const std::wstring wide = widePath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (isAbsent(error)) return;
        throwWin32(error, "cannot test " + path);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return;
    if (!::DeleteFileW(wide.c_str()) && !isAbsent(::GetLastError())) throwLastError("cannot delete " + path);
}

bool pathIsTaken(const std::string& path) {
    if (::GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    return !isAbsent(::GetLastError());
}

bool moveFileUnlessTaken(const std::string& from, const std::string& to) {
    // Without the replace flag the system refuses a name that is taken, in the same call.
    if (::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    throwWin32(error, "cannot move " + from + " to " + to);
}

void moveFileReplacing(const std::string& from, const std::string& to) {
    if (!::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throwLastError("cannot move " + from);
}

}  // namespace quorvel
