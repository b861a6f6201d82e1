#include "platform/gtk/accessibility_bus.hpp"

#include <glib.h>

namespace quorvel::gtk {

void startAccessibilityBus(GDBusConnection* sessionBus) {
    // Where the user turned accessibility off, or named the bus, nobody asks the session bus.
    if (!sessionBus || g_getenv("AT_SPI_BUS_ADDRESS") || g_strcmp0(g_getenv("GTK_A11Y"), "none") == 0) return;
    // The answer does not matter here: GTK and WebKit ask again. The bus starts the launcher
    // on the first request, and that is what would otherwise be waited for.
    g_dbus_connection_call(sessionBus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                           G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace quorvel::gtk
