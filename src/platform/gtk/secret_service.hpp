// Whether the desktop keeps passwords: a Secret Service (GNOME Keyring, KWallet's, KeePassXC's)
// on the session bus, running or started on demand. libsecret, through which the web engine
// keeps a password the user asked it to remember, needs one.
#pragma once

#include "platform/task.hpp"

namespace quorvel::gtk {

// True when the session bus has an owner of org.freedesktop.secrets or can start one; false
// without a session bus or when it does not answer.
Task<bool> secretServiceAvailable();

}  // namespace quorvel::gtk
