// The Windows program's window and its only screen: the WebView2 view filling the window, a
// spinner while it starts and, when the page cannot be shown, the failure overlay over it (a
// dimmed surface holding a card with the program's name, what went wrong, the address
// concerned and a Retry button that has the keyboard focus). Retry throws the web view away
// and starts a new one; a completed navigation clears the overlay.
//
// The window is per-monitor DPI aware (the manifest), sizes everything from the monitor's
// DPI, takes its title from the page and comes back at the size it had when it was closed.
// Ctrl+R and Ctrl+Shift+R reload the page through the reload channel, whether the page or the
// window has the keyboard focus; so does the window message named kReloadMessageName.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/loop.hpp"
#include "webview/embedded_windows_web_view.hpp"
#include "webview/webview2/webview2_engine.hpp"

namespace quorvel::win32 {

// The window message a native host sends the window for a reload through the method channel
// "quorvel/webview_shell" (RegisterWindowMessage): wParam 0 asks for "reload", 1 for
// "hardReload".
inline constexpr const wchar_t* kReloadMessageName = L"quorvel.webview_shell";
// The window class of the main window, for whoever looks for it.
inline constexpr const wchar_t* kShellWindowClass = L"QuorvelShellWindow";
// WM_COPYDATA's dwData for a second start handing its command line's addresses to the running
// window: the data is their UTF-16 text, each ended by a NUL.
inline constexpr ULONG_PTR kOpenAddressesData = 0x71756f72;  // "quor"
// The window property holding the generation of the web view shown (Retry adds one).
inline constexpr const wchar_t* kGenerationProperty = L"QuorvelGeneration";
// The control ids of the overlay's parts.
enum OverlayControl : int { kOverlayTitle = 101, kOverlayText = 102, kOverlayAddress = 103, kOverlayRetry = 104 };

struct ShellWindowOptions {
    std::string entryUrl;
    std::string bootstrapScript;
    // Where the window's size is kept between runs; empty: it is not kept.
    std::wstring placementFile;
    // The page the first web view loads, when it is not the entry address (a link of the
    // program's scheme on the command line).
    std::string firstLoad;
    // Hears the addresses a second start of the program hands to this window; may be empty.
    std::function<void(std::vector<std::string>)> onAddressesHandedOver;
};

class ShellWindow {
public:
    // Creates the window, not yet shown. It ends `loop` when it is closed.
    ShellWindow(MainLoop& loop, webview::WebviewShellChannel& channel, ShellWindowOptions options);
    ~ShellWindow();
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    HWND hwnd() const;

    // Shows the window and starts the first web view over `engine`, which must be the engine of
    // `process` and have this window as its views' parent.
    void start(webview::WebViewProcessState& process, webview::webview2::WebView2Engine& engine, int showCommand);

    // Shows `address`, a page of the application: the page shown navigates there; while the
    // overlay shows a failure, or before the view exists, a new web view starts there, as
    // Retry does. The window comes to the front.
    void open(const std::string& address);

    // The reload keys, as the view and the window see them: true when the key was one.
    bool reloadKey(UINT virtualKey, bool repeat);

    // What the screen shows; for tests.
    const std::optional<webview::PageFailure>& error() const;
    int generation() const;
    bool spinnerShown() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace quorvel::win32
