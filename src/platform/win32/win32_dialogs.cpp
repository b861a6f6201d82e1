#include "platform/win32/win32_dialogs.hpp"

#include <shobjidl.h>
#include <windows.h>

#include <cstdio>
#include <stdexcept>

#include "platform/win32/com_thread.hpp"
#include "platform/win32/wide_text.hpp"

namespace quorvel::win32 {

namespace {

using Answer = std::optional<std::string>;

// One reference to a COM object, released when the holder goes.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p_) p_->Release();
    }
    T** put() { return &p_; }
    T* operator->() const { return p_; }

private:
    T* p_ = nullptr;
};

// The platform's code for a failed HRESULT: the Win32 error it carries, else its own value.
std::string failureCode(HRESULT hr) {
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return std::to_string(HRESULT_CODE(hr));
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

// What a dialog is asked to be, and how its failures are reported.
struct DialogSetup {
    FILEOPENDIALOGOPTIONS options = 0;
    std::wstring title;  // none when empty
    std::optional<FileTypeEntry> types;
    bool coded = false;  // failures carry a platform code
};

void check(HRESULT hr, const DialogSetup& setup, const char* step) {
    if (SUCCEEDED(hr)) return;
    const std::string message = std::string("file dialog: ") + step + " failed";
    if (setup.coded) throw PlatformError(failureCode(hr), message);
    throw std::runtime_error(message);
}

// Shows the dialog and waits for it; runs on the dialog's own thread.
Answer showDialog(const DialogSetup& setup) {
    ComRef<IFileOpenDialog> dialog;
    check(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.put())), setup,
          "creating the dialog");
    FILEOPENDIALOGOPTIONS options = 0;
    check(dialog->GetOptions(&options), setup, "reading its options");
    check(dialog->SetOptions(options | setup.options), setup, "setting its options");
    if (!setup.title.empty()) check(dialog->SetTitle(setup.title.c_str()), setup, "setting its title");
    if (setup.types) {
        // One entry: the label the user reads and its patterns ("*.png;*.jpg").
        const COMDLG_FILTERSPEC fileType{setup.types->label.c_str(), setup.types->patterns.c_str()};
        check(dialog->SetFileTypes(1, &fileType), setup, "setting its file types");
    }
    // No owner: the program's window stays usable. Cancelled or not shown: no choice.
    if (FAILED(dialog->Show(nullptr))) return std::nullopt;
    ComRef<IShellItem> item;
    check(dialog->GetResult(item.put()), setup, "reading its result");
    PWSTR path = nullptr;
    // A choice without a file-system path counts as none.
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
    std::string chosen = toUtf8(path);
    ::CoTaskMemFree(path);
    return chosen;
}

}  // namespace

FileTypeEntry fileTypeEntry(const FileFilter& filter) {
    FileTypeEntry entry{toWide(filter.label), {}};
    for (const std::string& extension : filter.extensions) {
        if (!entry.patterns.empty()) entry.patterns += L';';
        entry.patterns += L"*." + toWide(extension);
    }
    return entry;
}

Task<Answer> Win32FolderDialog::chooseFolder(std::string title) {
    DialogSetup setup;
    setup.options = FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
    setup.title = toWide(title);
    return onComThread<Answer>(loop_, [setup = std::move(setup)] { return showDialog(setup); });
}

Task<Answer> Win32FileDialog::chooseFile(FileFilter filter) {
    DialogSetup setup;
    setup.options = FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
    setup.types = fileTypeEntry(filter);
    setup.coded = true;
    return onComThread<Answer>(loop_, [setup = std::move(setup)] { return showDialog(setup); });
}

}  // namespace quorvel::win32
