// The count on the program's launcher icon, through the launcher protocol of Ubuntu's dock,
// Dash to Dock and KDE's task manager: com.canonical.Unity.LauncherEntry's Update signal on the
// session bus, naming the program by its desktop entry. Docks that read it own the bus name
// com.canonical.Unity; whether one does is followed, so that the program can show the count
// another way where none does.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/glib_ptr.hpp"

namespace quorvel::gtk {

class UnityLauncherEntry {
public:
    // `desktopEntry`: the desktop file's name ("org.quorvel.Desktop.desktop"). `dockChanged` is
    // called with true when a dock starts listening and false when the last one goes.
    UnityLauncherEntry(GDBusConnection* bus, std::string desktopEntry, std::function<void(bool)> dockChanged);
    ~UnityLauncherEntry();
    UnityLauncherEntry(const UnityLauncherEntry&) = delete;
    UnityLauncherEntry& operator=(const UnityLauncherEntry&) = delete;

    // 0: no count; nothing: no count either (the protocol has no mark without a number).
    void publish(std::optional<std::uint64_t> count);
    bool dockListens() const { return dockListens_; }

private:
    void emit();

    GlibPtr<GDBusConnection> bus_;
    std::string appUri_;
    std::function<void(bool)> dockChanged_;
    std::optional<std::uint64_t> count_;
    bool dockListens_ = false;
    guint watch_ = 0;
};

}  // namespace quorvel::gtk
