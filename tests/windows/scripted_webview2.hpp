// A WebView2 of the tests' own: the SDK's COM interfaces (the environment, the controller,
// the view and the arguments of their events), implemented over a script the test writes.
// It answers the way the runtime does, each completion on a later turn of the loop, records
// what it was asked in order, and raises the events a runtime would raise when the test says
// so: a navigation that completes or fails, a message a page posts, a process that fails, a
// key pressed in the view.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "WebView2.h"
#include "platform/loop.hpp"
#include "webview/webview2/webview2_engine.hpp"

namespace quorvel::testing {

class ScriptedView;

class ScriptedWebView2 {
public:
    explicit ScriptedWebView2(Loop& loop);
    ~ScriptedWebView2();

    // The script. An empty version: no runtime is installed.
    std::wstring version = L"131.0.2903.40";
    HRESULT environmentResult = S_OK;
    // What the next controller creation answers.
    HRESULT controllerResult = S_OK;
    // Controller creations wait for releaseControllers() while this is set.
    bool holdControllers = false;
    void releaseControllers();

    // What happened, in order: "environment", "controller", "script <text>", "navigate <url>",
    // "execute <script>", "reload", "devtools <method> <parameters>", "close".
    std::vector<std::string> log;
    int environments() const;
    int controllers() const;
    // The event handlers registered and not removed, over every view.
    int liveRegistrations() const;
    // Views created and not closed.
    int openViews() const;
    // The views' visibility and bounds as the engine set them (the latest view's).
    bool latestVisible() const;
    RECT latestBounds() const;

    // Events of the latest view.
    void startNavigation(const std::wstring& url);
    void completeNavigation(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    // The top-level document at `source` posts `text` (a string) or, with `json`, a value
    // that is not a string.
    void postMessage(const std::wstring& source, const std::wstring& text, bool notAString = false);
    void failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void changeTitle(const std::wstring& title);
    // A key-down in the view; `wasDown` for an auto-repeat. True when the engine handled it.
    bool pressKey(UINT virtualKey, bool wasDown = false);

    webview::webview2::EntryPoints entryPoints();

    struct Data;

private:
    std::shared_ptr<Data> data_;
};

}  // namespace quorvel::testing
