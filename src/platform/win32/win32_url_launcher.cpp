#include "platform/win32/win32_url_launcher.hpp"

// windows.h first: the other Win32 headers build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/win32/com_thread.hpp"
#include "platform/win32/wide_text.hpp"

namespace quorvel::win32 {

namespace {

// Runs on a thread of its own: the shell's handlers may take their time, and some need COM.
bool openWithShell(const std::string& uri) {
    const size_t colon = uri.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    const std::wstring address = toWide(uri);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error boxes, and done before the call returns, since the thread ends then.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&info)) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_NO_ASSOCIATION || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    throw PlatformError(std::to_string(error), "cannot open " + uri);
}

}  // namespace

Task<bool> Win32UrlLauncher::launch(std::string uri) {
    return onComThread<bool>(loop_, [uri = std::move(uri)] { return openWithShell(uri); });
}

}  // namespace quorvel::win32
