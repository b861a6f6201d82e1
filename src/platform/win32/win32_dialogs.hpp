// The shell's file dialog (IFileOpenDialog) for choosing a folder or one file. Each dialog
// runs on a thread of its own in its own single-threaded COM apartment, without an owner
// window, so the program keeps running while it is open; only the chosen path comes back.
#pragma once

#include <string>

#include "platform/loop.hpp"
#include "platform/services.hpp"

namespace quorvel::win32 {

// The one file-type entry the file dialog offers for `filter`: its label as it is, and its
// extensions as "*.pdf;*.txt". The shell matches them without regard to case.
struct FileTypeEntry {
    std::wstring label;
    std::wstring patterns;
};
FileTypeEntry fileTypeEntry(const FileFilter& filter);

// Folders with a file-system path only. Completes with nothing when the user cancels, the
// dialog cannot be shown or the choice has no file-system path; other failures carry no
// platform code.
class Win32FolderDialog final : public FolderDialog {
public:
    explicit Win32FolderDialog(Loop& loop) : loop_(loop) {}
    Task<std::optional<std::string>> chooseFolder(std::string title) override;

private:
    Loop& loop_;
};

// One existing file, with the filter's entry and no entry for all files, and no title of
// its own. Failures carry the platform's code: the Win32 error for a Win32 failure, else the
// HRESULT in hexadecimal.
class Win32FileDialog final : public FileDialog {
public:
    explicit Win32FileDialog(Loop& loop) : loop_(loop) {}
    Task<std::optional<std::string>> chooseFile(FileFilter filter) override;

private:
    Loop& loop_;
};

}  // namespace quorvel::win32
