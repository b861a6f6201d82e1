// The Windows program's window, its web view host and the bridge, over the scripted WebView2
// (scripted_webview2.hpp), in the order the program does things: the window opens, the
// engine starts, the page loads and talks to the bridge, fails, and the user presses Retry
// and the reload keys; closing the window lets the view go.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/win32/shell_window.hpp"
#include "bridge/desktop_host_bridge.hpp"
#include "platform/method_channel.hpp"
#include "platform/scripted_services.hpp"
#include "platform/win32/wide_text.hpp"
#include "scripted_webview2.hpp"

namespace quorvel {
namespace {

using testing::ScriptedWebView2;
using webview::webview2::WebView2Engine;

constexpr const char* kEntry = "https://app.quorvel.example/login";
constexpr const char* kBootstrap = "window.__bootstrapRan = true;";

// Runs the loop until `done` holds, five seconds at most.
bool runUntil(MainLoop& loop, const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    static MainLoop* current = nullptr;
    static const std::function<bool()>* check = nullptr;
    static std::chrono::steady_clock::time_point until;
    current = &loop;
    check = &done;
    until = deadline;
    if (done()) return true;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) {
        if ((*check)() || std::chrono::steady_clock::now() > until) current->quit();
    });
    loop.run();
    ::KillTimer(nullptr, timer);
    return done();
}

// Lets whatever the events so far start run to its end.
void settle(MainLoop& loop) {
    const auto never = [] { return false; };
    runUntil(loop, never, std::chrono::milliseconds(200));
}

bool logHas(const std::vector<std::string>& log, const std::string& prefix) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

size_t indexOf(const std::vector<std::string>& log, const std::string& prefix) {
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].rfind(prefix, 0) == 0) return i;
    }
    return log.size();
}

// Holds Control (and Shift) down for the thread, as GetKeyState reads it.
void holdKeys(bool control, bool shift) {
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_CONTROL] = control ? 0x80 : 0;
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    ::SetKeyboardState(keys);
}

class ShellWindowTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    void open() {
        win32::ShellWindowOptions options{
            kEntry, kBootstrap, {}, {}, [this](const std::vector<std::string>& addresses) { handedOver = addresses; }};
        window = std::make_unique<win32::ShellWindow>(*loop, shellChannel, std::move(options));
        engine =
            std::make_unique<WebView2Engine>(scripted.entryPoints(), window->hwnd(), L"C:\\quorvel-test",
                                             [this](UINT key, bool repeat) { return window->reloadKey(key, repeat); });
        process =
            std::make_unique<webview::WebViewProcessState>(webview::WebViewProcessState{*engine, bridge, shellChannel});
        window->start(*process, *engine, SW_SHOWNOACTIVATE);
    }

    // The window has shown its first page.
    void loadFirstPage() {
        ASSERT_TRUE(runUntil(*loop, [&] { return logHas(scripted.log, "navigate "); }));
        scripted.startNavigation(L"https://app.quorvel.example/login");
        scripted.completeNavigation(true);
        ASSERT_TRUE(runUntil(*loop, [&] { return !window->spinnerShown() && shellChannel.hasReloadHandler(); }));
    }

    HWND overlayControl(int id) const {
        HWND overlay = ::FindWindowExW(window->hwnd(), nullptr, L"QuorvelFailureOverlay", nullptr);
        return ::GetDlgItem(overlay, id);
    }

    std::wstring controlText(int id) const {
        wchar_t text[512] = {};
        ::GetWindowTextW(overlayControl(id), text, 512);
        return text;
    }

    bool overlayShown() const {
        return ::IsWindowVisible(::FindWindowExW(window->hwnd(), nullptr, L"QuorvelFailureOverlay", nullptr)) != FALSE;
    }

    std::unique_ptr<MainLoop> loop = makeMainLoop();
    ScriptedWebView2 scripted{*loop};
    MethodChannelRegistry channels;
    webview::WebviewShellChannel shellChannel{channels};
    ScriptedFolderDialog folderDialog{*loop};
    bridge::DesktopHostBridge bridge{*loop, &folderDialog, nullptr, nullptr};
    std::unique_ptr<win32::ShellWindow> window;
    std::unique_ptr<WebView2Engine> engine;
    std::unique_ptr<webview::WebViewProcessState> process;
    std::optional<std::vector<std::string>> handedOver;
};

TEST_F(ShellWindowTest, StartsWithTheSpinnerAddsTheBootstrapBeforeTheFirstNavigationAndSetsTheCookieWhenItCompletes) {
    EXPECT_TRUE(window->spinnerShown());
    loadFirstPage();
    const auto& log = scripted.log;
    ASSERT_EQ(indexOf(log, "environment"), 0u);
    EXPECT_LT(indexOf(log, std::string("script ") + kBootstrap), indexOf(log, "navigate "));
    EXPECT_EQ(log[indexOf(log, "navigate ")], std::string("navigate ") + kEntry);
    ASSERT_TRUE(runUntil(*loop, [&] { return logHas(scripted.log, "execute document.cookie"); }));
    EXPECT_NE(scripted.log[indexOf(scripted.log, "execute document.cookie")].find("client_surface=desktop_shell"),
              std::string::npos);
    // The view replaces the spinner, placed over the whole client area.
    EXPECT_TRUE(scripted.latestVisible());
    RECT client{};
    ::GetClientRect(window->hwnd(), &client);
    const RECT bounds = scripted.latestBounds();
    EXPECT_EQ(bounds.right - bounds.left, client.right - client.left);
    EXPECT_EQ(bounds.bottom - bounds.top, client.bottom - client.top);

    // The title follows the page.
    scripted.changeTitle(L"Notes");
    wchar_t title[64] = {};
    ::GetWindowTextW(window->hwnd(), title, 64);
    EXPECT_STREQ(title, L"Notes");
}

TEST_F(ShellWindowTest, APageMessageGoesThroughTheBridgeAndItsReplyIsRunOnlyInTheEntryOrigin) {
    loadFirstPage();
    folderDialog.answers.push_back(DialogAnswer::path("C:\\work"));
    scripted.postMessage(L"https://app.quorvel.example/notes", LR"({"action":"pickDirectory","requestId":"r1"})");
    ASSERT_TRUE(runUntil(*loop, [&] { return logHas(scripted.log, "execute (() => { if (location.origin"); }));
    const std::string& reply = scripted.log[indexOf(scripted.log, "execute (() => { if (location.origin")];
    EXPECT_NE(reply.find(R"(location.origin !== "https://app.quorvel.example")"), std::string::npos) << reply;
    EXPECT_NE(reply.find("__quorvelResolveDesktop"), std::string::npos) << reply;
    EXPECT_NE(reply.find("r1"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"(C:\\work)"), std::string::npos) << reply;
}

TEST_F(ShellWindowTest, MessagesFromAnotherOriginOrThatAreNoTextNeverReachTheBridge) {
    loadFirstPage();
    const size_t before = scripted.log.size();
    struct Case {
        const wchar_t* source;
        const wchar_t* text;
        bool notAString;
    };
    for (const Case& c :
         {Case{L"https://evil.example/", LR"({"action":"pickDirectory","requestId":"a"})", false},
          Case{L"http://app.quorvel.example/", LR"({"action":"pickDirectory","requestId":"b"})", false},
          Case{L"https://app.quorvel.example:8443/", LR"({"action":"pickDirectory","requestId":"c"})", false},
          Case{L"https://app.quorvel.example/", LR"({"action":"pickDirectory","requestId":"d"})", true}}) {
        scripted.postMessage(c.source, c.text, c.notAString);
    }
    settle(*loop);
    EXPECT_EQ(folderDialog.shown, 0);
    for (size_t i = before; i < scripted.log.size(); ++i) {
        EXPECT_EQ(scripted.log[i].find("__quorvelResolveDesktop"), std::string::npos) << scripted.log[i];
    }
}

TEST_F(ShellWindowTest, AFailedNavigationShowsTheLoadErrorAndTheNextCompletedOneTakesItAway) {
    loadFirstPage();
    scripted.startNavigation(L"https://app.quorvel.example/login");
    scripted.completeNavigation(false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
    ASSERT_TRUE(window->error().has_value());
    EXPECT_TRUE(overlayShown());
    EXPECT_NE(controlText(win32::kOverlayText).find(L"failed to load"), std::wstring::npos);
    EXPECT_EQ(controlText(win32::kOverlayAddress), L"https://app.quorvel.example/login");
    EXPECT_EQ(::GetFocus(), overlayControl(win32::kOverlayRetry));

    // A navigation replaced by another is no failure.
    scripted.startNavigation(L"https://app.quorvel.example/login");
    scripted.completeNavigation(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    EXPECT_TRUE(window->error().has_value());
    scripted.startNavigation(L"https://app.quorvel.example/login");
    scripted.completeNavigation(true);
    ASSERT_TRUE(runUntil(*loop, [&] { return !window->error().has_value(); }));
    EXPECT_FALSE(overlayShown());
    EXPECT_EQ(window->generation(), 0);
}

TEST_F(ShellWindowTest, AFailedProcessShowsTheOverlayAndRetryMakesANewControllerInTheSameEnvironment) {
    loadFirstPage();
    scripted.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    ASSERT_TRUE(window->error().has_value());
    EXPECT_NE(controlText(win32::kOverlayText).find(L"crashed"), std::wstring::npos);
    const int registrations = scripted.liveRegistrations();
    EXPECT_GT(registrations, 0);

    // Enter on the focused Retry button, as the user presses it.
    HWND retry = overlayControl(win32::kOverlayRetry);
    ASSERT_EQ(::GetFocus(), retry);
    scripted.holdControllers = true;
    ::SendMessageW(retry, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(runUntil(*loop, [&] { return scripted.controllers() == 2; }));
    EXPECT_FALSE(window->error().has_value());
    EXPECT_FALSE(overlayShown());
    EXPECT_TRUE(window->spinnerShown()) << "until the new view is ready";
    EXPECT_EQ(window->generation(), 1);
    EXPECT_EQ(scripted.environments(), 1);
    scripted.releaseControllers();
    ASSERT_TRUE(runUntil(*loop, [&] { return scripted.openViews() == 1 && logHas(scripted.log, "close"); }));
    // The old view let go of every handler it had registered.
    ASSERT_TRUE(runUntil(*loop, [&] { return indexOf(scripted.log, "navigate ") != scripted.log.size(); }));
    EXPECT_EQ(scripted.liveRegistrations(), registrations);
}

// The window opened by each test itself, after it has set the script.
class ShellWindowStartTest : public ShellWindowTest {
protected:
    void SetUp() override {}
};

TEST_F(ShellWindowStartTest, AViewThatCannotBeCreatedShowsTheStartFailureAndRetryTriesAgainWithoutANewEnvironment) {
    scripted.controllerResult = E_ACCESSDENIED;
    open();
    ASSERT_TRUE(runUntil(*loop, [&] { return window->error().has_value(); }));
    EXPECT_EQ(controlText(win32::kOverlayText).rfind(L"The web view failed to start: ", 0), 0u)
        << win32::toUtf8(controlText(win32::kOverlayText));
    scripted.controllerResult = S_OK;
    ::SendMessageW(overlayControl(win32::kOverlayRetry), BM_CLICK, 0, 0);
    ASSERT_TRUE(runUntil(*loop, [&] { return logHas(scripted.log, "navigate "); }));
    EXPECT_EQ(scripted.environments(), 1);
    EXPECT_EQ(scripted.controllers(), 2);
}

TEST_F(ShellWindowStartTest, NoRuntimeShowsTheInstallMessageAndCreatesNoEnvironment) {
    scripted.version.clear();
    open();
    ASSERT_TRUE(runUntil(*loop, [&] { return window->error().has_value(); }));
    EXPECT_NE(controlText(win32::kOverlayText).find(L"WebView2 Runtime is not installed"), std::wstring::npos);
    EXPECT_EQ(scripted.environments(), 0);
}

TEST_F(ShellWindowTest, TheReloadKeysReloadAndHardReloadAndTheWindowMessageReachesTheChannel) {
    loadFirstPage();
    struct Case {
        bool control, shift, repeat;
        bool handled;
        const char* logged;  // nullptr: nothing reloads
    };
    const char* hard = R"(devtools Page.reload {"ignoreCache":true})";
    for (const Case& c : {Case{true, false, false, true, "reload"}, Case{true, true, false, true, hard},
                          Case{true, false, true, false, nullptr}, Case{false, false, false, false, nullptr},
                          Case{false, true, false, false, nullptr}}) {
        scripted.log.clear();
        holdKeys(c.control, c.shift);
        EXPECT_EQ(scripted.pressKey('R', c.repeat), c.handled) << c.control << c.shift << c.repeat;
        settle(*loop);
        if (c.logged) {
            EXPECT_EQ(scripted.log, std::vector<std::string>{c.logged});
        } else {
            EXPECT_TRUE(scripted.log.empty()) << scripted.log.front();
        }
    }
    holdKeys(false, false);
    scripted.log.clear();
    ::PostMessageW(window->hwnd(), ::RegisterWindowMessageW(win32::kReloadMessageName), 1, 0);
    ASSERT_TRUE(runUntil(*loop, [&] { return !scripted.log.empty(); }));
    EXPECT_EQ(scripted.log, std::vector<std::string>{hard});
}

TEST_F(ShellWindowTest, AnAddressHandedOverOpensInThePageOrInANewViewWhileTheOverlayShows) {
    loadFirstPage();
    // A second start hands its command line over, each address ended by a NUL.
    const std::wstring data = std::wstring(L"quorvel://notes/1") + L'\0' + L"https://app.quorvel.example/x" + L'\0';
    COPYDATASTRUCT copy{win32::kOpenAddressesData, static_cast<DWORD>(data.size() * sizeof(wchar_t)),
                        const_cast<wchar_t*>(data.data())};
    EXPECT_TRUE(::SendMessageW(window->hwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));
    ASSERT_TRUE(runUntil(*loop, [&] { return handedOver.has_value(); }));
    EXPECT_EQ(*handedOver, (std::vector<std::string>{"quorvel://notes/1", "https://app.quorvel.example/x"}));

    // The page shown navigates there.
    window->open("https://app.quorvel.example/notes/1");
    EXPECT_EQ(scripted.log.back(), "navigate https://app.quorvel.example/notes/1");
    EXPECT_EQ(scripted.controllers(), 1);
    // While the overlay shows, a new view starts there instead.
    scripted.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    window->open("https://app.quorvel.example/notes/2");
    EXPECT_FALSE(window->error().has_value());
    ASSERT_TRUE(runUntil(*loop, [&] { return scripted.log.back() == "navigate https://app.quorvel.example/notes/2"; }));
    EXPECT_EQ(scripted.controllers(), 2);
}

TEST_F(ShellWindowTest, ClosingTheWindowReleasesTheControllerAndItsRegistrations) {
    loadFirstPage();
    EXPECT_GT(scripted.liveRegistrations(), 0);
    ::PostMessageW(window->hwnd(), WM_CLOSE, 0, 0);
    loop->run();  // the window's end ends the loop
    EXPECT_FALSE(::IsWindow(window->hwnd()));
    EXPECT_EQ(scripted.openViews(), 0);
    EXPECT_EQ(scripted.liveRegistrations(), 0);
    EXPECT_FALSE(shellChannel.hasReloadHandler());
}

}  // namespace
}  // namespace quorvel
