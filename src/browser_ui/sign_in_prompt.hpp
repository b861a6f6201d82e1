// A server's (or a proxy's) question for a user name and password, as a card over the window
// of the view that asked (page_question.hpp):
//
//   Sign in to 127.0.0.1:8765
//   The server asks for your user name and password for “Reports”.
//   This connection is not encrypted: others on the network can read the password.
//   The user name or password was not accepted. Try again.      (after a refused password)
//   [User name]
//   [Password]
//   [ ] Remember this password                  (only where the desktop keeps passwords)
//                                                           [Cancel] [Sign In]
//
// Escape answers Cancel; Enter in either field signs in.
#pragma once

#include "platform/native_view.hpp"
#include "webview/sign_in_question.hpp"

namespace quorvel {

inline constexpr const char* kSignInName = "sign-in";
inline constexpr const char* kSignInTitleName = "sign-in-title";
inline constexpr const char* kSignInMessageName = "sign-in-message";
inline constexpr const char* kSignInUnencryptedName = "sign-in-unencrypted";
inline constexpr const char* kSignInRefusedName = "sign-in-refused";
inline constexpr const char* kSignInUserName = "sign-in-user";
inline constexpr const char* kSignInPasswordName = "sign-in-password";
inline constexpr const char* kSignInRememberName = "sign-in-remember";
inline constexpr const char* kSignInCancelName = "sign-in-cancel";
inline constexpr const char* kSignInOkName = "sign-in-ok";

inline constexpr int kSignInMaxWidth = 480;

// Asks over the window of `asker`, the view of the page that asked, after any question that window shows already.
// "Remember" is offered when the engine can keep the password and a keyring runs on the
// desktop. A view in no window, or one that left it by the question's turn, gets Cancel,
// and so does a question whose window goes before it is answered.
void askSignIn(webview::SignInQuestion question, NativeView asker);

}  // namespace quorvel
