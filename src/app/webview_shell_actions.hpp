// Application actions through which the native side (menus, D-Bus activation) asks for a
// reload: "app.reload" and "app.hard-reload" call the methods "reload" and "hardReload" on
// the channel "quorvel/webview_shell".
#pragma once

#include <gtk/gtk.h>

#include "platform/method_channel.hpp"

namespace quorvel {

// `channels` must outlive the application.
void installWebviewShellActions(GtkApplication* app, MethodChannelRegistry& channels);

}  // namespace quorvel
