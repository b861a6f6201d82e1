/*
 * Takes EmbeddedWindowsWebView through start, failure, replacement and disposal on a fake engine
 * whose steps wait until the test settles them by name. A start goes through version, environment,
 * initialize, addScript and load, so a test can stop between steps, fail one or dispose the view
 * there, and then check what was called and reported. Host owns the loop, engine, bridge and shell
 * channel, and the process state through which successive views share one environment while each
 * has its own controller. Later tests send page messages through the controller and check which
 * senders get a reply, and by which way.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "bridge/reply.hpp"
#include "fake_web_view_engine.hpp"
#include "platform/manual_loop.hpp"
#include "temporary_folder.hpp"
#include "webview/embedded_windows_web_view.hpp"
#include "webview/sender_policy.hpp"

namespace quorvel::testing {
namespace {

using webview::EmbeddedWindowsWebView;

constexpr const char* kEntry = "http://127.0.0.1:3000/login";
constexpr const char* kBootstrap = "/* bootstrap */";
// The whole report for a refused connection at kEntry: the cause, naming the host without its
// port, then the hint that goes with an entry address on this machine.
const std::string kLoadFailed =
    "The page failed to load. The server 127.0.0.1 refused the connection. Start the web application's server or "
    "check APP_BASE_URL.";

// The process state is built from the engine, bridge and shell, so it is declared after them. The
// view's callbacks capture this object, so it must outlive the view; tests get that by declaring
// the Host first.
struct Host {
    ManualLoop loop;
    FakeEngine engine;
    bridge::DesktopHostBridge bridge{loop};
    MethodChannelRegistry channels;
    webview::WebviewShellChannel shell{channels};
    webview::WebViewProcessState process{engine, bridge, shell};

    // Filled together with failures, one entry each per report, so the same index in both means
    // the same report.
    std::vector<std::string> errors;
    std::vector<webview::PageFailure> failures;
    int readies = 0;

    // Lets every operation still waiting finish, so no suspended task outlives the test.
    ~Host() {
        while (!engine.log.pending.empty()) engine.log.settle(engine.log.pending.front().name);
        loop.runUntilIdle();
    }
    // Counts calls of the view's rebuild callback, which a full start makes once and a view
    // disposed before its load completes never makes.
    int rebuilds = 0;

    // An empty firstLoad means the entry address itself is loaded. Because initState() runs here,
    // the version query is already waiting when this returns.
    std::unique_ptr<EmbeddedWindowsWebView> start(std::string url = kEntry, std::string firstLoad = {}) {
        auto view = std::make_unique<EmbeddedWindowsWebView>(
            process, std::move(url),
            [this](const webview::PageFailure& f) {
                errors.push_back(f.text);
                failures.push_back(f);
            },
            [this] { ++readies; }, [this] { ++rebuilds; }, kBootstrap, std::move(firstLoad));
        view->initState();
        return view;
    }
    // This is the newest controller, so after a second start() it no longer belongs to the first
    // view. A test that needs the old one must keep its own reference.
    FakeController& controller() { return *engine.controllers.back(); }
    // Takes a started view through every step before the load of the entry address.
    void settleUpToTheLoad() {
        engine.log.settle("version");
        engine.log.settle("environment");
        engine.log.settle("initialize");
        engine.log.settle("addScript");
    }
    // Takes a started view through every step up to ready.
    void bringUp() {
        // An ASSERT that fails in this helper ends only the helper, not the test that called it,
        // so the checks that follow in the test still run.
        ASSERT_TRUE(engine.log.settle("version"));
        // Not asserted, because a view started after another has already created the environment
        // has no such step to settle.
        engine.log.settle("environment");
        ASSERT_TRUE(engine.log.settle("initialize"));
        ASSERT_TRUE(engine.log.settle("addScript"));
        // Matches only a view that loads kEntry. Tests with another address use
        // settleUpToTheLoad() and go on from there.
        ASSERT_TRUE(engine.log.settle(std::string("load ") + kEntry));
    }
    // A failed navigation also ends with NavigationCompleted; the only difference is the error
    // reported in between. The view has to remember that error, or it would take the completion
    // for a success.
    void completeNavigation(bool failed = false) {
        controller().loadingState(LoadingState::Loading);
        if (failed) {
            controller().loadError(
                {kEntry, webview::LoadFailureReason::ConnectionRefused, "Could not connect: Connection refused"});
        }
        controller().loadingState(LoadingState::NavigationCompleted);
    }
};

// Makes the exception a test passes to settle() so that the waiting step fails. Only the text
// shows up in the view's report, not the code.
std::exception_ptr platformFailure(const std::string& text) {
    return std::make_exception_ptr(PlatformError("7", text));
}

TEST(EmbeddedWebView, StartsStepByStepAndReportsReadyAfterTheCookie) {
    Host h;
    auto view = h.start();
    h.bringUp();
    // The environment step does not appear in calls; it is counted separately in
    // environmentsCreated.
    EXPECT_EQ(h.engine.log.calls,
              (std::vector<std::string>{"version", "initialize", "addScript", std::string("load ") + kEntry}));
    EXPECT_EQ(h.engine.log.documentScripts, (std::vector<std::string>{kBootstrap}));
    EXPECT_EQ(h.engine.log.environmentsCreated, 1);
    EXPECT_TRUE(view->ready());
    EXPECT_EQ(h.rebuilds, 1);
    EXPECT_TRUE(h.errors.empty());

    h.completeNavigation();
    // Completing the navigation sends the cookie script, which then waits as "execute". The ready
    // report comes only when that is settled.
    ASSERT_EQ(h.engine.log.scripts.size(), 1u);
    EXPECT_EQ(h.engine.log.scripts[0],
              "document.cookie = 'client_surface=desktop_shell; Path=/; Max-Age=31536000; SameSite=Lax'");
    EXPECT_EQ(h.readies, 0) << "ready only once the cookie script ran";
    h.engine.log.settle("execute");
    EXPECT_EQ(h.readies, 1);
}

TEST(EmbeddedWebView, MissingRuntimeReportsAndCreatesNothing) {
    Host h;
    h.engine.version = std::nullopt;
    auto view = h.start();
    h.engine.log.settle("version");
#ifdef _WIN32
    EXPECT_EQ(h.errors, (std::vector<std::string>{
                            "Microsoft Edge WebView2 Runtime is not installed. Install it from "
                            "https://developer.microsoft.com/microsoft-edge/webview2/ then restart quorvel."}));
#else
    EXPECT_EQ(h.errors, (std::vector<std::string>{"The web engine this program needs is not installed."}));
#endif
    EXPECT_EQ(h.engine.log.environmentsCreated, 0);
    // The start ends at the version query, so neither an environment nor a later step is asked
    // for.
    EXPECT_EQ(h.engine.log.calls, (std::vector<std::string>{"version"}));
    EXPECT_FALSE(view->ready());
}

TEST(EmbeddedWebView, EnvironmentIsCreatedOnceAcrossRetry) {
    Host h;
    auto first = h.start();
    h.engine.log.settle("version");
    h.engine.log.settle("environment");
    h.engine.log.settle("initialize", platformFailure("no display"));
    EXPECT_EQ(h.errors, (std::vector<std::string>{"The web view failed to start: no display"}));
    EXPECT_FALSE(first->ready());

    // Retry: the old instance goes, a new one with a fresh controller starts over.
    first->dispose();
    auto second = h.start();
    h.bringUp();
    // The first attempt failed after its environment was made, so the retry reuses that one and
    // adds only a second controller.
    EXPECT_EQ(h.engine.log.environmentsCreated, 1);
    EXPECT_EQ(h.engine.log.controllersCreated, 2);
    EXPECT_TRUE(second->ready());
    EXPECT_EQ(h.errors.size(), 1u);
}

TEST(EmbeddedWebView, FailedEnvironmentIsTriedAgainByTheNextInstance) {
    Host h;
    auto first = h.start();
    h.engine.log.settle("version");
    h.engine.log.settle("environment", platformFailure("cannot create profile"));
    EXPECT_EQ(h.errors, (std::vector<std::string>{"The web view failed to start: cannot create profile"}));
    // The flag is set only by a creation that succeeded. If a failed one set it, the next view
    // would skip the step and go on without an environment.
    EXPECT_FALSE(h.process.environmentInitialized);
    first->dispose();
    auto second = h.start();
    h.bringUp();
    EXPECT_EQ(h.engine.log.environmentsCreated, 2);
    EXPECT_TRUE(h.process.environmentInitialized);
}

TEST(EmbeddedWebView, DisposedInstanceStopsSilentlyAtTheAliveChecks) {
    {  // during the version query
        Host h;
        auto view = h.start();
        view->dispose();
        // The query completes for a view that is already disposed, which must end the start there
        // without a report or a rebuild.
        h.engine.log.settle("version");
        EXPECT_EQ(h.engine.log.calls, (std::vector<std::string>{"version"}));
        EXPECT_TRUE(h.errors.empty());
        EXPECT_EQ(h.rebuilds, 0);
    }
    {  // during initialisation: neither a failure report nor the next steps
        Host h;
        auto view = h.start();
        h.engine.log.settle("version");
        h.engine.log.settle("environment");
        view->dispose();
        // The step fails only after the dispose, so the error has no one to go to and must be
        // dropped, not shown over whatever replaced the view.
        h.engine.log.settle("initialize", platformFailure("late failure"));
        EXPECT_TRUE(h.errors.empty());
        EXPECT_EQ(h.engine.log.calls.back(), "initialize");
    }
}

TEST(EmbeddedWebView, DisposeDuringLoadLeavesTheSlotsAloneAndDoesNotRebuild) {
    Host h;
    auto view = h.start();
    h.settleUpToTheLoad();
    view->dispose();
    EXPECT_TRUE(h.controller().events().loadFailed.empty()) << "subscriptions are cancelled";
    EXPECT_EQ(h.controller().webMessage, nullptr);
    // The load still completes after the dispose. Filling the reload slots now would leave
    // handlers that point at a view which is gone.
    h.engine.log.settle(std::string("load ") + kEntry);
    EXPECT_FALSE(h.shell.hasReloadHandler()) << "a disposed view fills no slot";
    EXPECT_FALSE(view->ready());
    EXPECT_EQ(h.rebuilds, 0);
}

// Retry's order: the new instance starts and fills the slots before the old one is
// disposed. The old one empties nothing it did not fill, whenever its load completes.
TEST(EmbeddedWebView, ReplacedInstanceLeavesTheNewInstancesSlotsInPlace) {
    // Runs both orders: the old load completes before the replacement starts, or only after the
    // old view has been disposed.
    for (bool oldLoadCompletesLate : {false, true}) {
        Host h;
        auto old = h.start();
        h.settleUpToTheLoad();
        if (!oldLoadCompletesLate) h.engine.log.settle(std::string("load ") + kEntry);

        auto replacement = h.start();
        // Taken right after the second start, so this is the replacement's controller. The check
        // further down shows that no other was created since.
        FakeController& current = h.controller();
        h.engine.log.settle("version");
        h.engine.log.settle("initialize");
        h.engine.log.settle("addScript");
        // When the old load is still waiting, two operations have the same name, and the newest is
        // the replacement's. The older one is left for the settle after the dispose.
        h.engine.log.settleNewest(std::string("load ") + kEntry);
        old->dispose();
        if (oldLoadCompletesLate) h.engine.log.settle(std::string("load ") + kEntry);

        ASSERT_TRUE(h.shell.hasReloadHandler()) << oldLoadCompletesLate;
        spawn(h.shell.reload());
        spawn(h.shell.hardReload());
        // settle() returns true only if such an operation was waiting, which proves that the
        // shell's reload got through to a controller.
        EXPECT_TRUE(h.engine.log.settle("reload")) << oldLoadCompletesLate;
        EXPECT_TRUE(h.engine.log.settle("hardReload")) << oldLoadCompletesLate;
        EXPECT_EQ(&h.controller(), &current);

        // The replacement did fill the slots, so its own dispose must empty them, unlike that of
        // the old view.
        replacement->dispose();
        EXPECT_FALSE(h.shell.hasReloadHandler());
    }
}

TEST(EmbeddedWebView, LoadErrorStaysUntilALaterSuccessfulNavigation) {
    Host h;
    auto view = h.start();
    h.bringUp();
    h.completeNavigation(/*failed=*/true);
    EXPECT_EQ(h.errors, (std::vector<std::string>{kLoadFailed}));
    EXPECT_TRUE(h.engine.log.scripts.empty()) << "a failed navigation is no ready report";
    EXPECT_EQ(h.readies, 0);

    // A second navigation without an error starts afresh: the earlier failure no longer holds back
    // the cookie script or the ready report after it.
    h.completeNavigation();
    ASSERT_EQ(h.engine.log.scripts.size(), 1u);
    EXPECT_EQ(h.readies, 0);
    h.engine.log.settle("execute");
    EXPECT_EQ(h.readies, 1);
}

// Each failure names the address it is about: the page that failed to load (not the entry
// address), the page whose process went, the entry address when the start failed.
TEST(EmbeddedWebView, FailuresNameTheAddressTheyAreAbout) {
    Host h;
    auto view = h.start();
    h.bringUp();
    const std::string page = "http://127.0.0.1:3000/notes/7";
    h.controller().loadingState(LoadingState::Loading);
    h.controller().loadError({page, webview::LoadFailureReason::ConnectionReset, "reset"});
    // Set to a different page than the one that failed to load, so the next failure shows that a
    // lost process is reported with the address on display and not with the last failed one.
    h.controller().shownUrl = "http://127.0.0.1:3000/notes/6";
    h.controller().processGone("its process crashed");
    h.controller().loadError({"https://elsewhere.example/", webview::LoadFailureReason::CertificateUntrusted, ""});
    ASSERT_EQ(h.failures.size(), 3u);
    EXPECT_EQ(h.failures[0].address, page);
    // Only the reset connection is marked as healing; the lost process and the untrusted
    // certificate are not.
    EXPECT_TRUE(h.failures[0].heals);
    EXPECT_EQ(h.failures[1].address, "http://127.0.0.1:3000/notes/6");
    EXPECT_FALSE(h.failures[1].heals);
    EXPECT_EQ(h.failures[2].text, "The page failed to load. The certificate of elsewhere.example is not trusted.");
    EXPECT_FALSE(h.failures[2].heals);

    Host other;
    auto failed = other.start();
    other.engine.log.settle("version");
    other.engine.log.settle("environment", platformFailure("no display"));
    ASSERT_EQ(other.failures.size(), 1u);
    EXPECT_EQ(other.failures[0].address, kEntry);

    // One started at another page of the application (a link) names that page when it cannot
    // start, or when there is no engine to show it.
    const std::string link = "http://127.0.0.1:3000/notes/8";
    // With a runtime the environment step fails; without one the start ends at the version query.
    // Both must name the link and not the entry address.
    for (bool runtime : {true, false}) {
        Host linked;
        if (!runtime) linked.engine.version = std::nullopt;
        auto started = linked.start(kEntry, link);
        linked.engine.log.settle("version");
        if (runtime) linked.engine.log.settle("environment", platformFailure("no display"));
        ASSERT_EQ(linked.failures.size(), 1u) << runtime;
        EXPECT_EQ(linked.failures[0].address, link) << runtime;
    }
}

// Started again at a page of the application, the view loads that page, while the bridge
// still answers the entry address's origin.
TEST(EmbeddedWebView, FirstLoadIsLoadedInsteadOfTheEntryAddress) {
    Host h;
    auto view = h.start(kEntry, "http://127.0.0.1:3000/notes/7");
    // bringUp() would not do here, since it waits for a load of kEntry.
    h.settleUpToTheLoad();
    EXPECT_EQ(h.engine.log.calls.back(), "load http://127.0.0.1:3000/notes/7");
}

// The hint to start the server is for a developer's build only: its entry address is on
// this machine.
TEST(EmbeddedWebView, OnlyALoopbackEntryAddressAddsTheDeveloperHint) {
    // The IPv6 loopback address counts as this machine as well, while a public host gets the cause
    // without the hint.
    for (const auto& [entry, hinted] : {std::pair{"http://localhost:3000/", true}, std::pair{"http://[::1]/", true},
                                        std::pair{"https://app.example/login", false}}) {
        Host h;
        auto view = h.start(entry);
        h.settleUpToTheLoad();
        h.engine.log.settle(std::string("load ") + entry);
        h.controller().loadError({entry, webview::LoadFailureReason::ConnectionRefused, ""});
        ASSERT_EQ(h.errors.size(), 1u) << entry;
        EXPECT_EQ(h.errors[0].find("APP_BASE_URL") != std::string::npos, hinted) << h.errors[0];
        // rfind with position 0 matches only at the very start, so this is a prefix check that
        // holds with or without the hint.
        EXPECT_EQ(h.errors[0].rfind("The page failed to load. The server ", 0), 0u) << h.errors[0];
    }
}

// The page's process died, or the page stopped answering and later answered again.
TEST(EmbeddedWebView, AGoneOrStuckPageIsReportedAndAnAnsweringOneClearsIt) {
    Host h;
    auto view = h.start();
    h.bringUp();
    h.controller().processGone("its process crashed");
    h.controller().unresponsive(true);
    EXPECT_EQ(h.errors, (std::vector<std::string>{"The page stopped working: its process crashed.",
                                                  "The page is not responding."}));
    EXPECT_EQ(h.readies, 0);
    // A page that answers again is reported through the ready callback at once, with no navigation
    // or cookie script in between.
    h.controller().unresponsive(false);
    EXPECT_EQ(h.readies, 1);
    view->dispose();
    EXPECT_EQ(h.controller().processGone, nullptr);
    EXPECT_EQ(h.controller().unresponsive, nullptr);
}

// The view is disposed after the cookie script was sent but before it completes. The ready
// callback is still called then, so what it captures must stay alive beyond dispose().
TEST(EmbeddedWebView, ReadyReportOfARunningInjectionSurvivesDispose) {
    Host h;
    auto view = h.start();
    h.bringUp();
    h.completeNavigation();
    view->dispose();
    h.engine.log.settle("execute");
    EXPECT_EQ(h.readies, 1);
}

TEST(EmbeddedWebView, InvalidEntryAddressReportsAndKeepsTheSpinner) {
    Host h;
    auto view = h.start("no scheme here");
    h.settleUpToTheLoad();
    // The address is checked only after the bootstrap script has been added, just before the load,
    // so the earlier steps run as usual and the report takes the place of the load.
    EXPECT_EQ(h.errors, (std::vector<std::string>{"Invalid APP_BASE_URL: no scheme here"}));
    EXPECT_FALSE(view->ready());
    EXPECT_FALSE(h.shell.hasReloadHandler());
    EXPECT_EQ(h.engine.log.calls.back(), "addScript") << "nothing is loaded";
}

TEST(EmbeddedWebView, ReloadSlotsAreFilledAfterTheFirstLoadAndClearedOnDispose) {
    Host h;
    auto view = h.start();
    // Before the first load the slots are empty, and both calls must do nothing instead of failing
    // or reaching the controller early.
    spawn(h.shell.reload());
    spawn(h.shell.hardReload());
    EXPECT_FALSE(h.engine.log.has("reload"));
    h.bringUp();

    spawn(h.shell.reload());
    EXPECT_TRUE(h.engine.log.settle("reload"));
    // Ctrl+Shift+R reloads bypassing the cache.
    spawn(h.shell.hardReload());
    EXPECT_TRUE(h.engine.log.settle("hardReload"));

    view->dispose();
    EXPECT_FALSE(h.shell.hasReloadHandler());
    EXPECT_FALSE(h.shell.hasHardReloadHandler());
}

TEST(EmbeddedWebView, OnlyTheTopDocumentOfTheEntryOriginReachesTheBridge) {
    Host h;
    auto view = h.start();
    h.bringUp();
    const std::string request = R"({"action":"getWorkspaceRoot","requestId":"r1"})";
    struct Case {
        std::string origin;
        bool mainFrame;
        bool answered;
    };
    // The origin must match in scheme, host and port. "localhost" is refused although it usually
    // means the same machine, because it is a different origin from 127.0.0.1. Browsers write
    // "null" for a document with an opaque origin.
    const Case cases[] = {
        {"http://127.0.0.1:3000", true, true},
        {"http://127.0.0.1:3000", false, false},  // a same-origin frame
        {"http://localhost:3000", true, false},
        {"http://127.0.0.1:3001", true, false},
        {"https://127.0.0.1:3000", true, false},
        {"null", true, false},
        {"", true, false},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the count below is 1 or 0 for this message alone.
        h.engine.log.scripts.clear();
        h.controller().webMessage(PageMessage{request, c.origin, c.mainFrame});
        h.loop.runUntilIdle();
        EXPECT_EQ(h.engine.log.scripts.size(), c.answered ? 1u : 0u) << c.origin << " " << c.mainFrame;
        // Completes the reply of the accepted case; for the refused ones nothing is waiting.
        h.engine.log.settle("reply");
    }
    // The reply is the bridge's script, bound to the entry origin: it runs only while the
    // document still has that origin.
    h.engine.log.scripts.clear();
    h.engine.log.replyOrigins.clear();
    h.controller().webMessage(PageMessage{request, "http://127.0.0.1:3000", true});
    h.loop.runUntilIdle();
    ASSERT_EQ(h.engine.log.scripts.size(), 1u);
    EXPECT_EQ(h.engine.log.scripts[0], R"(window.__quorvelResolveDesktop({"requestId":"r1","cancelled":false});)");
    EXPECT_EQ(h.engine.log.replyOrigins, (std::vector<std::string>{"http://127.0.0.1:3000"}));
}

// A message that comes with the engine's own way back is answered through it; when the
// channel cannot carry a reply, the reply runs through the controller instead.
TEST(EmbeddedWebView, RepliesTakeTheMessagesOwnChannelWhenItCarriesThem) {
    struct RecordingChannel final : webview::PageReplyChannel {
        bool accepts = true;
        std::vector<std::pair<std::string, std::string>> delivered;  // origin, script
        bool beside = false;
        // The script comes by reference and is moved from only when the channel accepts. On false
        // it must be left untouched, because the caller then runs that same script through the
        // controller.
        bool deliver(const std::string& origin, std::string& script) override {
            if (!accepts) return false;
            delivered.emplace_back(origin, std::move(script));
            return true;
        }
        bool carriesTextBeside() const override { return beside; }
    };
    Host h;
    auto view = h.start();
    h.bringUp();
    const std::string request = R"({"action":"getWorkspaceRoot","requestId":"r1"})";
    const std::string reply = R"(window.__quorvelResolveDesktop({"requestId":"r1","cancelled":false});)";

    auto taking = std::make_shared<RecordingChannel>();
    h.controller().webMessage(PageMessage{request, "http://127.0.0.1:3000", true, taking});
    h.loop.runUntilIdle();
    EXPECT_EQ(taking->delivered, (std::vector<std::pair<std::string, std::string>>{{"http://127.0.0.1:3000", reply}}));
    EXPECT_TRUE(h.engine.log.scripts.empty());

    auto refusing = std::make_shared<RecordingChannel>();
    refusing->accepts = false;
    h.controller().webMessage(PageMessage{request, "http://127.0.0.1:3000", true, refusing});
    h.loop.runUntilIdle();
    EXPECT_EQ(h.engine.log.scripts, (std::vector<std::string>{reply}));
    EXPECT_EQ(h.engine.log.replyOrigins, (std::vector<std::string>{"http://127.0.0.1:3000"}));
    h.engine.log.settle("reply");

    // A sender that is refused gets nothing, through either way.
    auto foreign = std::make_shared<RecordingChannel>();
    h.controller().webMessage(PageMessage{request, "http://localhost:3000", true, foreign});
    h.loop.runUntilIdle();
    EXPECT_TRUE(foreign->delivered.empty());
    // The one script is still the reply from the refusing channel, so the foreign message added
    // none.
    EXPECT_EQ(h.engine.log.scripts.size(), 1u);

    // A file's text goes beside the reply's JSON only where the channel takes it so; where
    // that channel then cannot carry the reply, the script that runs is the plain one.
    const TemporaryFolder folder("quorvel-beside");
    std::ofstream(folder.path / "t.txt") << "a \"text\"";
    // The file read needs a workspace root to resolve "t.txt" against; the requests before this
    // ran without one, and their reply has no result.
    h.bridge.state.workspaceRoot = folder.text();
    const std::string read = R"({"action":"readFile","requestId":"r2","path":"t.txt"})";
    const std::string readReply =
        R"(window.__quorvelResolveDesktop({"requestId":"r2","cancelled":false,"result":"a \"text\""});)";
    auto beside = std::make_shared<RecordingChannel>();
    beside->beside = true;
    h.controller().webMessage(PageMessage{read, "http://127.0.0.1:3000", true, beside});
    h.loop.runUntilIdle();
    ASSERT_EQ(beside->delivered.size(), 1u);
    // The file's text travels apart from the JSON here, so it is compared unescaped.
    EXPECT_EQ(bridge::textBesideOf(beside->delivered[0].second)->text, "a \"text\"");
    beside->delivered.clear();
    beside->accepts = false;
    h.controller().webMessage(PageMessage{read, "http://127.0.0.1:3000", true, beside});
    h.loop.runUntilIdle();
    // The text set beside the JSON has to be put back into it, quoted and escaped, before the
    // controller can run the reply as a plain script.
    EXPECT_EQ(h.engine.log.scripts.back(), readReply);
    h.engine.log.settle("reply");
    // This channel accepts replies but takes no text beside them, so it receives the full script
    // with the text inside.
    h.controller().webMessage(PageMessage{read, "http://127.0.0.1:3000", true, taking});
    h.loop.runUntilIdle();
    EXPECT_EQ(taking->delivered.back().second, readReply);
}

}  // namespace
}  // namespace quorvel::testing
