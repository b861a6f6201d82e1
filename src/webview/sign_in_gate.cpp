#include "webview/sign_in_gate.hpp"

#include <utility>

namespace quorvel::webview {

SignInGate::~SignInGate() {
    const SignInAnswer cancelled;
    for (auto& [realm, replies] : std::exchange(open_, {})) {
        for (const Reply& reply : replies) reply(cancelled);
    }
}

SignInGate::Step SignInGate::request(const SignInRealm& realm, Reply reply) {
    if (declined_.contains(realm)) {
        reply(SignInAnswer{});
        return Step::Refuse;
    }
    auto [open, first] = open_.try_emplace(realm);
    open->second.push_back(std::move(reply));
    return first ? Step::Ask : Step::Wait;
}

void SignInGate::answer(const SignInRealm& realm, const SignInAnswer& answer) {
    auto open = open_.find(realm);
    if (open == open_.end()) return;
    // Taken out first: a reply may bring the next request of the realm at once (a refused
    // password is retried), which then asks anew.
    const std::vector<Reply> replies = std::move(open->second);
    open_.erase(open);
    if (!answer.signIn) declined_.insert(realm);
    for (const Reply& reply : replies) reply(answer);
}

void SignInGate::topLevelLoadStarted() {
    if (std::exchange(userLoad_, false)) declined_.clear();
}

}  // namespace quorvel::webview
