#include "webview/sign_in_gate.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

using webview::SignInAnswer;
using webview::SignInGate;
using webview::SignInRealm;

// The realms of the table: two realms of one server, the same realm name on another port, and
// a proxy's.
SignInRealm realmNamed(char name) {
    switch (name) {
        case 'a': return {"h:1", "A", false};
        case 'b': return {"h:1", "B", false};
        case 'c': return {"h:2", "A", false};
        default: return {"h:1", "A", true};
    }
}

// Plays `script`, one step per word, and returns what each request heard, in the order they
// were made ("ok" with the user name, "cancel", or "-" while it waits):
//   a?ask a?wait a?refuse  a request of realm a, and what the gate says to do with it
//   a=ok  a=cancel         the user signs in (as "u") or cancels the question of realm a
//   user                   the user asks for a new top-level load
//   start                  a top-level load starts
std::string play(SignInGate& gate, const std::string& script) {
    auto heard = std::make_shared<std::vector<std::string>>();
    std::istringstream steps(script);
    std::string step;
    while (steps >> step) {
        if (step == "user") {
            gate.userLoadRequested();
        } else if (step == "start") {
            gate.topLevelLoadStarted();
        } else if (step[1] == '?') {
            const size_t index = heard->size();
            heard->emplace_back("-");
            const SignInGate::Step got = gate.request(realmNamed(step[0]), [heard, index](const SignInAnswer& answer) {
                (*heard)[index] = answer.signIn ? "ok:" + answer.user : "cancel";
            });
            const std::string expected = step.substr(2);
            const std::string said = got == SignInGate::Step::Ask    ? "ask"
                                     : got == SignInGate::Step::Wait ? "wait"
                                                                     : "refuse";
            EXPECT_EQ(said, expected) << "at " << step << " of: " << script;
        } else {
            const bool ok = step.substr(2) == "ok";
            gate.answer(realmNamed(step[0]), SignInAnswer{ok, ok ? "u" : "", ok ? "p" : "", false});
        }
    }
    std::string out;
    for (const std::string& each : *heard) out += (out.empty() ? "" : " ") + each;
    return out;
}

TEST(SignInGate, OneQuestionPerRealmAndCancelHoldsUntilTheUsersNextLoad) {
    struct Case {
        const char* script;
        const char* heard;
        const char* what;
    };
    const Case cases[] = {
        {"a?ask a?wait a?wait a=ok", "ok:u ok:u ok:u", "requests while the question is open get its answer"},
        {"a?ask b?ask c?ask p?ask", "- - - -", "another realm, port or a proxy is another question"},
        {"a?ask a=ok a?ask", "ok:u -", "a refused password comes back as a new request: asked again"},
        {"a?ask a?wait a=cancel a?refuse", "cancel cancel cancel", "after Cancel the realm is refused at once"},
        {"a?ask a=cancel b?ask", "cancel -", "Cancel declines that realm only"},
        {"a?ask a=cancel start a?refuse", "cancel cancel", "a load the page started keeps it declined"},
        {"a?ask a=cancel user a?refuse", "cancel cancel", "until the user's load has started"},
        {"a?ask a=cancel user start a?ask", "cancel -", "the user's next load asks again"},
        {"user start a?ask a=cancel start a?refuse", "cancel cancel", "a user's load counts once"},
        {"a?ask user start a?wait a=ok", "ok:u ok:u", "a question open across a load still answers"},
        {"a=ok a?ask", "-", "an answer nobody waits for changes nothing"},
    };
    for (const auto& c : cases) {
        SignInGate gate;
        EXPECT_EQ(play(gate, c.script), c.heard) << c.what;
    }
}

TEST(SignInGate, RequestsStillWaitingWhenTheViewGoesAreCancelled) {
    std::vector<bool> cancelled;
    {
        SignInGate gate;
        for (int i = 0; i < 2; ++i)
            gate.request(realmNamed('a'), [&cancelled](const SignInAnswer& a) { cancelled.push_back(!a.signIn); });
    }
    EXPECT_EQ(cancelled, (std::vector<bool>{true, true}));
}

TEST(SignInGate, AReplyThatRetriesAtOnceIsAskedAgain) {
    SignInGate gate;
    SignInGate::Step retried = SignInGate::Step::Refuse;
    gate.request(realmNamed('a'), [&](const SignInAnswer&) { retried = gate.request(realmNamed('a'), [](auto&) {}); });
    gate.answer(realmNamed('a'), SignInAnswer{true, "u", "wrong", false});
    EXPECT_EQ(retried, SignInGate::Step::Ask);
}

}  // namespace
}  // namespace quorvel::testing
