#include "webview/webview_shell_channel.hpp"

#include <gtest/gtest.h>

#include "platform/keyboard.hpp"
#include "platform/method_channel.hpp"

namespace quorvel::testing {
namespace {

using webview::WebviewShellChannel;
namespace k = keys;

struct Shell {
    MethodChannelRegistry channels;
    HardwareKeyboard keyboard;
    WebviewShellChannel channel{channels, keyboard};
    std::vector<std::string> reloads;
    std::vector<Deferred<Unit>> waiting;  // reloads that have not finished yet
    bool holdReloads = false;

    Shell() { channel.install(); }
    WebviewShellChannel::ReloadAction action(const std::string& name) {
        return [this, name]() -> Task<void> { return run(name); };
    }
    Task<void> run(std::string name) {
        reloads.push_back(name);
        if (holdReloads) {
            Deferred<Unit> d;
            waiting.push_back(d);
            co_await d;
        }
    }
    // Feeds raw presses and releases the way the toolkit glue does.
    bool press(LogicalKey key) { return keyboard.dispatch(*keyboard.tracker().press(key)); }
    void release(LogicalKey key) {
        if (auto e = keyboard.tracker().release(key)) keyboard.dispatch(*e);
    }
};

TEST(WebviewShellChannel, KeyHandlerTable) {
    struct Case {
        std::vector<LogicalKey> held;  // pressed before the key, in order
        LogicalKey key;
        bool handled;
        std::vector<std::string> reloads;
    };
    const std::vector<std::string> none, soft{"soft"}, hard{"hard"};
    const LogicalKey r = k::kLetterR;
    const Case cases[] = {
        {{}, r, false, none},
        {{k::kControlLeft}, r, true, soft},
        {{k::kControlRight}, r, true, soft},
        {{k::kControlLeft, k::kShiftLeft}, r, true, hard},
        {{k::kShiftRight, k::kControlRight}, r, true, hard},
        {{k::kShiftLeft}, r, false, none},
        {{k::kAltLeft}, r, false, none},
        {{k::kMetaLeft}, r, false, none},
        {{k::kControlLeft, k::kAltLeft}, r, true, soft},
        {{k::kControlLeft, k::kMetaRight}, r, true, soft},
        {{k::kControlLeft, k::kAltRight, k::kShiftLeft}, r, true, hard},
        {{}, k::kF5, true, soft},
        {{k::kShiftLeft}, k::kF5, true, hard},
        {{k::kControlRight}, k::kF5, true, hard},
        {{k::kControlLeft, k::kShiftRight}, k::kF5, true, hard},
        {{k::kAltLeft}, k::kF5, true, soft},
        {{k::kControlLeft}, 0x74, false, none},  // Ctrl+T: not ours
    };
    for (const auto& c : cases) {
        Shell s;
        s.channel.setHandlers(&s, s.action("soft"), s.action("hard"));
        for (LogicalKey key : c.held) EXPECT_FALSE(s.press(key));
        EXPECT_EQ(s.press(c.key), c.handled) << c.key << " after " << c.held.size();
        EXPECT_EQ(s.reloads, c.reloads) << c.key << " after " << c.held.size();
    }
}

TEST(WebviewShellChannel, OnlyTheFirstKeyDownActs) {
    Shell s;
    s.channel.setHandlers(&s, s.action("soft"), s.action("hard"));
    s.press(k::kControlLeft);
    EXPECT_TRUE(s.press(k::kLetterR));
    EXPECT_FALSE(s.press(k::kLetterR)) << "auto-repeat";
    EXPECT_FALSE(s.press(k::kLetterR));
    s.release(k::kLetterR);
    s.release(k::kLetterR);  // a second delivery of the same release changes nothing
    EXPECT_EQ(s.reloads.size(), 1u);
    EXPECT_TRUE(s.press(k::kLetterR)) << "a new press after the release acts again";
    EXPECT_EQ(s.reloads.size(), 2u);
    // Other keys, with or without Control, are left alone.
    EXPECT_FALSE(s.press(0x74));
}

TEST(WebviewShellChannel, ReloadsWithoutOrWithPartialSlots) {
    Shell s;
    // Nothing filled: handled, and nothing happens.
    s.press(k::kControlLeft);
    EXPECT_TRUE(s.press(k::kLetterR));
    EXPECT_TRUE(s.reloads.empty());
    // Only the soft slot: the hard reload falls back to it.
    s.channel.setHandlers(&s, s.action("soft"), nullptr);
    spawn(s.channel.hardReload());
    EXPECT_EQ(s.reloads, (std::vector<std::string>{"soft"}));
}

TEST(WebviewShellChannel, ModifiersReleasedElsewhereAreForgotten) {
    HeldKeyTracker t;
    t.press(k::kControlLeft);
    // The release happened in another window; the next event says Control is up.
    t.syncModifiers(ModifierState{});
    EXPECT_FALSE(t.held().contains(k::kControlLeft));
    // Control reported down without a press seen: taken in.
    t.syncModifiers(ModifierState{.control = true});
    EXPECT_TRUE(t.held().contains(k::kControlLeft));
    t.press(k::kControlRight);
    t.syncModifiers(ModifierState{.control = true});
    EXPECT_EQ(t.held().size(), 2u);
}

TEST(WebviewShellChannel, MethodChannelAnswersAfterTheReload) {
    Shell s;
    s.holdReloads = true;
    s.channel.setHandlers(&s, s.action("soft"), s.action("hard"));
    struct Call {
        std::string method;
        std::vector<std::string> reloads;
    };
    const Call calls[] = {{"reload", {"soft"}}, {"hardReload", {"hard"}}, {"other", {}}};
    for (const auto& c : calls) {
        s.reloads.clear();
        std::optional<MethodReply> reply;
        spawn([](Shell& sh, std::string method, std::optional<MethodReply>& out) -> Task<void> {
            MethodCall call;
            call.method = std::move(method);
            out = co_await sh.channels.invoke(webview::kWebviewShellChannel, std::move(call));
        }(s, c.method, reply));
        EXPECT_EQ(s.reloads, c.reloads) << c.method;
        if (!c.reloads.empty()) {
            EXPECT_FALSE(reply) << "answers only once the reload finished";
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
    s.channel.setHandlers(&s, s.action("soft"), s.action("hard"));
    s.press(k::kControlLeft);
    s.press(k::kLetterR);
    EXPECT_EQ(s.reloads.size(), 1u) << "one keyboard handler";
}

}  // namespace
}  // namespace quorvel::testing
