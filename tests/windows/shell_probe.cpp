// Reads the running program's window from another process, as an accessibility tool would
// read it: the overlay's texts, which control has the keyboard focus, and the generation of
// the web view shown. `shell_probe state` prints them as JSON lines; `shell_probe close` asks
// the window to close, as the window manager's close button does. Both wait up to 30 seconds
// for the window to appear; exit status 1 when it never does. `shell_probe exists` answers at
// once: exit status 0 while there is a window.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/win32/shell_window.hpp"
#include "platform/win32/wide_text.hpp"

namespace {

using quorvel::win32::toUtf8;

std::string jsonText(const std::wstring& text) {
    std::string out = "\"";
    for (char c : toUtf8(text)) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n' || c == '\r') {
            out += ' ';
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Asked of the control itself: GetWindowText from another process reads only the caption the
// system keeps, which an edit field does not use.
std::wstring textOf(HWND control) {
    wchar_t text[1024] = {};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &copied);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "state";
    if (command == "exists") return ::FindWindowW(quorvel::win32::kShellWindowClass, nullptr) ? 0 : 1;
    HWND window = nullptr;
    for (int i = 0; i < 300 && !window; ++i) {
        window = ::FindWindowW(quorvel::win32::kShellWindowClass, nullptr);
        if (!window) ::Sleep(100);
    }
    if (!window) {
        std::fprintf(stderr, "shell_probe: no quorvel window\n");
        return 1;
    }
    if (command == "close") {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    HWND overlay = ::FindWindowExW(window, nullptr, L"QuorvelFailureOverlay", nullptr);
    GUITHREADINFO gui{sizeof gui};
    ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &gui);
    HWND retry = ::GetDlgItem(overlay, quorvel::win32::kOverlayRetry);
    std::printf("{\"title\":%s,\"overlay\":%s,\"text\":%s,\"address\":%s,\"retryFocused\":%s,\"generation\":%d}\n",
                jsonText(textOf(window)).c_str(), ::IsWindowVisible(overlay) ? "true" : "false",
                jsonText(textOf(::GetDlgItem(overlay, quorvel::win32::kOverlayText))).c_str(),
                jsonText(textOf(::GetDlgItem(overlay, quorvel::win32::kOverlayAddress))).c_str(),
                retry && gui.hwndFocus == retry ? "true" : "false",
                static_cast<int>(reinterpret_cast<INT_PTR>(::GetPropW(window, quorvel::win32::kGenerationProperty))));
    return 0;
}
