/*
 * Checks how reload requests reach the handlers a view has filled in, both by direct calls and
 * through the method channel registry. The Shell fixture notes the name of each reload as it
 * starts and can hold it on a Deferred, which lets a test look at the state between the start and
 * the end of a reload. No event loop is turned: spawned tasks are expected to run at once up to
 * their first real wait.
 */
#include "webview/webview_shell_channel.hpp"

#include <gtest/gtest.h>

#include "platform/method_channel.hpp"

namespace quorvel::testing {
namespace {

using webview::WebviewShellChannel;

struct Shell {
    MethodChannelRegistry channels;
    // Built from the registry, so it has to be declared after it: members are initialised in
    // declaration order.
    WebviewShellChannel channel{channels};
    std::vector<std::string> reloads;
    std::vector<Deferred<Unit>> waiting;  // reloads that have not finished yet
    bool holdReloads = false;

    Shell() { channel.install(); }
    WebviewShellChannel::ReloadAction action(const std::string& name) {
        return [this, name]() -> Task<void> { return run(name); };
    }
    // The name is taken by value so that the coroutine keeps its own copy while it is suspended.
    Task<void> run(std::string name) {
        reloads.push_back(name);
        if (holdReloads) {
            Deferred<Unit> d;
            // The stored copy shares its state with the one awaited below: resolving it from the
            // test resumes this coroutine.
            waiting.push_back(d);
            co_await d;
        }
    }
};

TEST(WebviewShellChannel, ReloadsWithoutOrWithPartialSlots) {
    Shell s;
    // Nothing filled: nothing happens.
    spawn(s.channel.reload());
    spawn(s.channel.hardReload());
    EXPECT_TRUE(s.reloads.empty());
    // Only the soft slot: the hard reload falls back to it.
    s.channel.setHandlers(&s, s.action("soft"), nullptr);
    spawn(s.channel.hardReload());
    EXPECT_EQ(s.reloads, (std::vector<std::string>{"soft"}));
}

TEST(WebviewShellChannel, MethodChannelAnswersAfterTheReload) {
    Shell s;
    s.holdReloads = true;
    s.channel.setHandlers(&s, s.action("soft"), s.action("hard"));
    struct Call {
        std::string method;
        std::vector<std::string> reloads;
    };
    // An unknown method starts no reload and is answered at once, still as implemented and without
    // a result.
    const Call calls[] = {{"reload", {"soft"}}, {"hardReload", {"hard"}}, {"other", {}}};
    for (const auto& c : calls) {
        s.reloads.clear();
        std::optional<MethodReply> reply;
        // Everything is passed as a parameter because the closure is a temporary: captures would
        // be gone by the time the suspended coroutine resumes. The referenced reply outlives the
        // wait, since the reload is resolved within the same loop round.
        spawn([](Shell& sh, std::string method, std::optional<MethodReply>& out) -> Task<void> {
            MethodCall call;
            call.method = std::move(method);
            out = co_await sh.channels.invoke(webview::kWebviewShellChannel, std::move(call));
        }(s, c.method, reply));
        EXPECT_EQ(s.reloads, c.reloads) << c.method;
        if (!c.reloads.empty()) {
            EXPECT_FALSE(reply) << "answers only once the reload finished";
            // The list is not cleared between rounds, so the last entry is this round's reload.
            // Resolving it must deliver the reply before the next line looks.
            s.waiting.back().resolve(Unit{});
        }
        ASSERT_TRUE(reply) << c.method;
        EXPECT_TRUE(reply->implemented) << c.method;
        EXPECT_FALSE(reply->result) << c.method;
    }
}

TEST(WebviewShellChannel, InstallTwiceRegistersOnce) {
    Shell s;  // installed once already
    s.channel.install();
    EXPECT_EQ(s.channels.handlerCount(), 1u);
}

}  // namespace
}  // namespace quorvel::testing
