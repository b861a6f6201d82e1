// A server (or a proxy) asks for a user name and password before it answers a request of a
// page (HTTP authentication). Only the first request of a page for one host and realm reaches
// the program; the others wait for its answer (sign_in_gate.hpp).
#pragma once

#include <functional>
#include <string>

namespace quorvel::webview {

struct SignInQuestion {
    std::string host;   // with the port when the address names one
    std::string realm;  // the server's name for what it protects; may be empty
    bool forProxy = false;
    bool encrypted = false;        // the password travels over TLS
    bool retry = false;            // the last user name and password were refused
    bool canRemember = false;      // the engine could keep the password in the desktop's keyring
    std::string proposedUser;      // a user name to offer (the last one tried, a remembered one)
    std::string proposedPassword;  // a remembered password, never one that was refused
    // The first call counts; a question dropped unanswered is cancelled. Nothing of the
    // password is kept beyond passing it to the engine.
    std::function<void(bool signIn, std::string user, std::string password, bool remember)> answer;
};

}  // namespace quorvel::webview
