// quorvel for Windows: the desktop shell of the quorvel web application, over WebView2.
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/app_config.hpp"
#include "app/win32/shell_window.hpp"
#include "app/win32/window_placement.hpp"
#include "bridge/desktop_host_bridge.hpp"
#include "platform/method_channel.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_dialogs.hpp"
#include "platform/win32/win32_url_launcher.hpp"
#include "webview/app_links.hpp"
#include "webview/bootstrap_script.hpp"
#include "webview/webview2/webview2_engine.hpp"

namespace {

// Each desktop service is registered in a step of its own: one that fails is named on the
// console, and the program goes on without it (its requests then answer as unavailable).
template <typename Service, typename Make>
std::unique_ptr<Service> registered(const char* name, Make make) {
    try {
        return make();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel: %s could not be registered: %s\n", name, e.what());
    } catch (...) {
        std::fprintf(stderr, "quorvel: %s could not be registered\n", name);
    }
    return nullptr;
}

// The command line after the program's name: the links and addresses to open.
std::vector<std::string> commandLineArguments() {
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; words && i < count; ++i) arguments.push_back(quorvel::win32::toUtf8(words[i]));
    if (words) ::LocalFree(words);
    return arguments;
}

// One window per user session: a second start hands its addresses to the window of the first
// (links of the program's scheme open there) and ends. True when it did.
bool handedToRunningWindow(const std::vector<std::string>& arguments) {
    // The name is the session's own ("Local\"); the first start keeps the mutex (never closed)
    // until it ends. Its error is read at once, before anything else can set another.
    HANDLE instance = ::CreateMutexW(nullptr, FALSE, L"Local\\quorvel.instance");
    const bool another = instance && ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (!another) return false;
    HWND running = nullptr;
    // The first start may still be making its window.
    for (int i = 0; i < 100 && !running; ++i) {
        running = ::FindWindowW(quorvel::win32::kShellWindowClass, nullptr);
        if (!running) ::Sleep(50);
    }
    if (!running) return false;
    std::wstring data;
    for (const std::string& argument : arguments) {
        data += quorvel::win32::toWide(argument);
        data += L'\0';
    }
    COPYDATASTRUCT copy{quorvel::win32::kOpenAddressesData, static_cast<DWORD>(data.size() * sizeof(wchar_t)),
                        data.data()};
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, 5000, &answer);
    return true;
}

}  // namespace

int main() {
    using namespace quorvel;
    const std::vector<std::string> arguments = commandLineArguments();
    // A window may come to the front only when the one in front lets it: the first start's
    // window may, on its own behalf.
    ::AllowSetForegroundWindow(ASFW_ANY);
    if (handedToRunningWindow(arguments)) return 0;
    // WebView2 and the shell's dialogs want a single-threaded apartment on the UI thread.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::unique_ptr<MainLoop> loop = makeMainLoop();

    auto folderDialog = registered<FolderDialog>("Win32FolderDialog",
                                                 [&] { return std::make_unique<win32::Win32FolderDialog>(*loop); });
    auto fileDialog =
        registered<FileDialog>("Win32FileDialog", [&] { return std::make_unique<win32::Win32FileDialog>(*loop); });
    auto launcher =
        registered<UrlLauncher>("Win32UrlLauncher", [&] { return std::make_unique<win32::Win32UrlLauncher>(*loop); });

    MethodChannelRegistry channels;
    webview::WebviewShellChannel shellChannel{channels};
    shellChannel.install();
    bridge::DesktopHostBridge bridge{*loop, folderDialog.get(), fileDialog.get(), launcher.get()};

    // Addresses of the application open in the window; other web addresses in the user's
    // browser; anything else (a link that could be read as another site) nowhere.
    auto place = [&](const std::vector<std::string>& addresses, std::string& show) {
        for (const std::string& address : addresses) {
            webview::OpenedAddress opened = webview::openedAddress(address, APP_URL_SCHEME, APP_BASE_URL);
            switch (opened.place) {
                case webview::OpenedAddressPlace::App: show = std::move(opened.url); break;
                case webview::OpenedAddressPlace::Browser:
                    if (launcher)
                        spawn([](UrlLauncher& l, std::string url) -> Task<void> { co_await l.launch(std::move(url)); }(
                                                                      *launcher, std::move(opened.url)));
                    break;
                case webview::OpenedAddressPlace::Refused:
                    std::fprintf(stderr, "quorvel: not opening \"%.200s\": %s\n", address.c_str(),
                                 opened.refusal.c_str());
                    break;
            }
        }
    };
    std::string firstLoad;
    place(arguments, firstLoad);
    win32::ShellWindow* shown = nullptr;
    win32::ShellWindowOptions options{APP_BASE_URL, std::string(webview::bootstrapScript()),
                                      win32::defaultPlacementFile(), firstLoad,
                                      [&](const std::vector<std::string>& handed) {
                                          std::string show;
                                          place(handed, show);
                                          if (shown && !show.empty()) shown->open(show);
                                      }};
    win32::ShellWindow window(*loop, shellChannel, std::move(options));
    shown = &window;
    webview::webview2::WebView2Engine engine(
        webview::webview2::loaderEntryPoints(), window.hwnd(), webview::webview2::defaultUserDataFolder(),
        [&window](UINT key, bool repeat) { return window.reloadKey(key, repeat); });
    webview::WebViewProcessState process{engine, bridge, shellChannel};
    window.start(process, engine, SW_SHOWNORMAL);
    loop->run();
    // The window is closed: the process ends without shutdown work of its own.
    return 0;
}
