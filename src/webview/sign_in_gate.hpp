// Which sign-in requests of one view reach the user. A page that polls a protected address
// sends request after request; each would ask again, and Cancel could never get rid of the
// question. So, per host and realm:
//   - one question at a time: requests that come while it is open wait for its answer and
//     get the same one;
//   - after Cancel the realm is declined: its requests get no credentials (the page sees its
//     401) without a question, until the user starts a new top-level load in the view (a
//     typed or program-started load, a reload or a step in the history from the window's
//     keys, a link the user clicked). A load the page's own script starts does not count: a
//     page that reloads itself on a 401 would otherwise ask forever.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvel::webview {

struct SignInRealm {
    std::string host;  // with the port, as the question shows it
    std::string realm;
    bool forProxy = false;
    auto operator<=>(const SignInRealm&) const = default;
};

struct SignInAnswer {
    bool signIn = false;  // false: cancelled
    std::string user;
    std::string password;
    bool remember = false;
};

class SignInGate {
public:
    using Reply = std::function<void(const SignInAnswer&)>;
    enum class Step {
        Ask,     // the caller asks the user and passes the answer to answer()
        Wait,    // a question of the realm is open: the reply comes with its answer
        Refuse,  // declined: the reply was given a cancel already
    };

    SignInGate() = default;
    // Whatever still waits is cancelled.
    ~SignInGate();
    SignInGate(const SignInGate&) = delete;
    SignInGate& operator=(const SignInGate&) = delete;

    // One request of the view for `realm`; `reply` hears its answer (at once when refused).
    Step request(const SignInRealm& realm, Reply reply);
    // The user answered the question of `realm`: every request of the realm gets the answer.
    void answer(const SignInRealm& realm, const SignInAnswer& answer);
    // The user (or the program for the user) asks for a new top-level document.
    void userLoadRequested() { userLoad_ = true; }
    // A load of the view's top-level document started: a user's load forgets the declined realms.
    void topLevelLoadStarted();

private:
    std::map<SignInRealm, std::vector<Reply>> open_;
    std::set<SignInRealm> declined_;
    bool userLoad_ = false;
};

}  // namespace quorvel::webview
