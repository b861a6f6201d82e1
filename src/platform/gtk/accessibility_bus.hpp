#pragma once

#include <gio/gio.h>

namespace quorvel::gtk {

// Asks the session bus for the accessibility bus without waiting for the answer, so that a
// session that does not run it yet starts it while GTK is still starting. GTK asks for it
// again, and waits, when the first window is made; WebKit does the same before it starts a
// page's process. On a desktop that runs the accessibility bus already this is one message.
void startAccessibilityBus(GDBusConnection* sessionBus);

}  // namespace quorvel::gtk
