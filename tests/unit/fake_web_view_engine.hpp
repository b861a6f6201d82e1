// A web view engine whose every operation waits until the test settles it, and whose events
// the test raises by hand. It records what the host asked of it, in order.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/task.hpp"
#include "webview/web_view_engine.hpp"

namespace quorvel::testing {

using webview::LoadingState;
using webview::PageMessage;
using webview::Subscription;

// One operation the host started and is waiting for.
struct PendingOp {
    std::string name;
    // Copies share one state: wait() awaits its own copy while settle() resolves the one kept
    // here.
    Deferred<Unit> done;
};

// Shared by the engine and the controllers it creates, so order and counts run across controllers.
// `calls` keeps the history, while `pending` holds what still waits, in order of starting.
struct FakeLog {
    std::vector<std::string> calls;         // "initialize", "addScript", "load <url>", ...
    std::vector<std::string> scripts;       // executed scripts, replies included
    std::vector<std::string> replyOrigins;  // the origin each reply was bound to
    std::vector<std::string> documentScripts;
    std::deque<PendingOp> pending;
    int environmentsCreated = 0;
    int controllersCreated = 0;
    int disposed = 0;

    // Settles the oldest pending operation with the given name; false when there is none.
    bool settle(const std::string& name, const std::exception_ptr& error = nullptr) {
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->name != name) continue;
            // Copied out and erased before it is settled: a resumed waiter may start another
            // operation, and that push_back would invalidate `it`.
            Deferred<Unit> d = it->done;
            pending.erase(it);
            if (error)
                d.reject(error);
            else
                d.resolve(Unit{});
            return true;
        }
        return false;
    }
    // Settles the newest pending operation with the given name instead.
    bool settleNewest(const std::string& name) {
        for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
            if (it->name != name) continue;
            Deferred<Unit> d = it->done;
            // A reverse iterator's base() lies one past the element it names. For a match at index
            // 2 of three, it.base() is end() and next(it).base() is index 2.
            pending.erase(std::next(it).base());
            d.resolve(Unit{});
            return true;
        }
        return false;
    }
    bool has(const std::string& name) const {
        for (auto& op : pending)
            if (op.name == name) return true;
        return false;
    }
    Task<void> wait(std::string name) {
        Deferred<Unit> d;
        pending.push_back({std::move(name), d});
        co_await d;
    }
};

// Operations are written to the log and wait there under their name. After dispose() they finish
// without waiting and add nothing to `calls` or `pending`. Events go the other way: the test calls
// the listener members directly.
class FakeController final : public webview::WebViewController {
public:
    explicit FakeController(FakeLog& log) : log_(log) {}

    Task<void> initialize() override { return op("initialize"); }
    Task<void> addScriptAtDocumentCreation(std::string script) override {
        // op() checks this too, but too late: the script would already be in the log.
        if (disposed_) return noop();
        log_.documentScripts.push_back(std::move(script));
        return op("addScript");
    }
    // The URL is part of the pending name, so loadUrl("about:blank") is settled by settle("load
    // about:blank").
    Task<void> loadUrl(std::string url) override { return op("load " + url); }
    Task<void> executeScript(std::string script) override {
        if (disposed_) return noop();
        log_.scripts.push_back(std::move(script));
        return op("execute");
    }
    Task<void> executeReplyScript(std::string origin, std::string script) override {
        if (disposed_) return noop();
        // Shares `scripts` with executeScript() but alone adds an origin, so the indexes differ:
        // after one plain script and one reply, replyOrigins[0] belongs to scripts[1].
        log_.scripts.push_back(std::move(script));
        log_.replyOrigins.push_back(std::move(origin));
        return op("reply");
    }
    Task<void> reload() override { return op("reload"); }
    Task<void> reloadBypassingCache() override { return op("hardReload"); }
    // Counts each call, a repeated one included. Operations already pending stay so until the test
    // settles them.
    void dispose() override {
        disposed_ = true;
        ++log_.disposed;
    }

    // One slot per event: a later listener replaces the earlier. The subscription captures `this`,
    // so it must end while the controller still lives.
    Subscription onLoadingStateChanged(std::function<void(LoadingState)> l) override {
        loadingState = std::move(l);
        return Subscription([this] { loadingState = nullptr; });
    }
    Subscription onWebMessage(std::function<void(PageMessage)> l) override {
        webMessage = std::move(l);
        return Subscription([this] { webMessage = nullptr; });
    }
    Subscription onProcessGone(std::function<void(std::string)> l) override {
        processGone = std::move(l);
        return Subscription([this] { processGone = nullptr; });
    }
    Subscription onUnresponsive(std::function<void(bool)> l) override {
        unresponsive = std::move(l);
        return Subscription([this] { unresponsive = nullptr; });
    }
    std::string currentUrl() const override { return shownUrl; }
    std::string title() const override { return pageTitle; }
    NativeView nativeView() override { return nullptr; }

    void goBack() override { record("back"); }
    void goForward() override { record("forward"); }
    void print() override { record("print"); }
    double zoomLevel() const override { return zoom; }
    // Checked here because record() would guard the log alone, not `zoom`. The level is logged
    // with to_string's six decimals: 1.5 gives "zoom 1.500000".
    void setZoomLevel(double level) override {
        if (disposed_) return;
        zoom = level;
        log_.calls.push_back("zoom " + std::to_string(level));
    }
    void find(std::string text, bool backwards) override { record((backwards ? "find-back " : "find ") + text); }
    void finishFind() override { record("finish-find"); }
    Task<bool> askToClose() override {
        record("ask-to-close");
        co_return true;
    }
    // A failed load, as the engine reports it to the page's listeners.
    void loadError(const webview::LoadFailure& failure) { events().loadFailed.emit(failure); }

    double zoom = 1.0;
    std::string pageTitle;
    std::function<void(std::string)> processGone;
    std::function<void(bool)> unresponsive;
    std::string shownUrl;  // what currentUrl() says
    std::function<void(LoadingState)> loadingState;
    std::function<void(PageMessage)> webMessage;
    bool disposed() const { return disposed_; }

private:
    void record(std::string name) {
        if (!disposed_) log_.calls.push_back(std::move(name));
    }
    // A plain function, not a coroutine, so `calls` is written at the call itself, whether or not
    // the task is awaited. The name is copied there first, then moved into wait().
    Task<void> op(std::string name) {
        if (disposed_) return noop();
        log_.calls.push_back(name);
        return log_.wait(std::move(name));
    }
    static Task<void> noop() { co_return; }

    FakeLog& log_;
    bool disposed_ = false;
};

// One transfer as the fake engine reports it.
struct FakeTransfer final : webview::DownloadTransfer {
    bool choose = false;
    webview::DownloadEvents events;
    std::string destination;
    int cancels = 0;
    NativeView shownBy = nullptr;  // what view() says
    std::string sourceUrl() const override { return "http://127.0.0.1/x"; }
    NativeView view() const override { return shownBy; }
    bool userChoosesPlace() const override { return choose; }
    void listen(webview::DownloadEvents e) override { events = std::move(e); }
    void setDestination(const std::string& path) override { destination = path; }
    // Reports the failure from inside the call, so the listener runs before cancel() returns;
    // without a listener only the count changes.
    void cancel() override {
        ++cancels;
        if (events.failed) events.failed("cancelled");
    }
};

class FakeEngine final : public webview::WebViewEngine {
public:
    // The controllers hold a reference to this, so the engine must outlive them.
    FakeLog log;
    // The answer of the next version query; it waits for settleVersion() when unset.
    std::optional<std::string> version = "2.50.6";
    // Not owned: createController() hands ownership to the host, so a pointer here dangles once
    // the host destroys that controller.
    std::vector<FakeController*> controllers;

    // Waits for settle("version") and reads `version` only afterwards, so a test can change the
    // answer while the query is pending.
    Task<std::optional<std::string>> runtimeVersion() override {
        log.calls.push_back("version");
        co_await log.wait("version");
        co_return version;
    }
    // Counted at the call, before it is settled, and absent from `calls`.
    Task<void> createEnvironment() override {
        ++log.environmentsCreated;
        return log.wait("environment");
    }
    std::unique_ptr<webview::WebViewController> createController() override {
        ++log.controllersCreated;
        auto c = std::make_unique<FakeController>(log);
        controllers.push_back(c.get());
        return c;
    }
    Subscription onNotification(std::function<void(std::shared_ptr<webview::PageNotification>)>) override { return {}; }
    void setPermissionMemory(const webview::PermissionMemory*) override {}
    void addPageMenuItem(std::string, std::string) override {}
};

}  // namespace quorvel::testing
