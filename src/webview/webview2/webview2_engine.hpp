// The web engine of the Windows program: Microsoft Edge WebView2, through the SDK's COM
// interfaces (ICoreWebView2Environment, ICoreWebView2Controller, ICoreWebView2). One
// environment per process, its user data under the user's local application data folder;
// one controller per view, a child of the window the engine was given.
//
// What WebView2 does by default stays its own: new windows open in its popup windows,
// permission requests show its prompts, downloads go to its download list, Ctrl+F shows its
// find bar. The program hears of none of them: its pages raise no such events. A page's
// native view is the window the engine was given, which shows it.
//
// Everything runs on the UI thread's message loop: WebView2 calls its handlers there.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "WebView2.h"
#include "webview/web_view_engine.hpp"

namespace quorvel::webview::webview2 {

// The two entry points of WebView2's loader. The program takes the loader's own
// (loaderEntryPoints()); tests give a scripted environment of their own.
struct EntryPoints {
    // GetAvailableCoreWebView2BrowserVersionString: S_OK with the installed runtime's version
    // (or no text when there is none), or the loader's failure.
    std::function<HRESULT(std::wstring& version)> browserVersion;
    // CreateCoreWebView2EnvironmentWithOptions with the installed runtime, `userDataFolder`
    // and no options.
    std::function<HRESULT(const std::wstring& userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)>
        createEnvironment;
};
EntryPoints loaderEntryPoints();

// Where the program keeps WebView2's profile: "quorvel\WebView2" in the user's local
// application data folder.
std::wstring defaultUserDataFolder();

// What a key pressed in a view may mean to the window around it, before the page sees it:
// return true when the window handled it (the page then never sees it). `virtualKey` is the
// Win32 key code; `repeat` is true for the auto-repeats of a held key.
using AcceleratorKeyHandler = std::function<bool(UINT virtualKey, bool repeat)>;

class WebView2Engine final : public WebViewEngine {
public:
    // `parent` is the window the views are children of; `acceleratorKey` sees the key-downs of
    // every view (it may be empty).
    WebView2Engine(EntryPoints entry, HWND parent, std::wstring userDataFolder, AcceleratorKeyHandler acceleratorKey);
    ~WebView2Engine() override;

    Task<std::optional<std::string>> runtimeVersion() override;
    Task<void> createEnvironment() override;
    std::unique_ptr<WebViewController> createController() override;

    // WebView2 shows its notifications itself; the list is never raised.
    Subscription onNotification(std::function<void(std::shared_ptr<PageNotification>)> listener) override;
    // WebView2 asks the user itself, and remembers nothing of the program's.
    void setPermissionMemory(const PermissionMemory* memory) override;
    // WebView2's context menu is its own.
    void addPageMenuItem(std::string label, std::string action) override;

    // Places every live view in `bounds` of the parent window (its client area, in pixels).
    void setBounds(const RECT& bounds);
    // Moves the keyboard focus into the views.
    void focusViews();
    // Shows the views, or hides them (while the spinner shows in their place).
    void showViews(bool visible);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// The sentence for a failed HRESULT: the system's message for it, and the code in hexadecimal.
std::string describeHresult(HRESULT hr);

}  // namespace quorvel::webview::webview2
