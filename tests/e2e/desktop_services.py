#!/usr/bin/env python3
"""Two services of a desktop, on the run's session bus, as GNOME or KDE have them.

    desktop_services.py portal   org.freedesktop.portal.Settings at the portal's name and
                                 path; each line "NAMESPACE KEY VALUE" on standard input (VALUE
                                 in GVariant text, "uint32 1") sets a value and announces it
                                 with SettingChanged, as the portal does when the user changes
                                 it; "ok" is printed after each line
    desktop_services.py dock     owns com.canonical.Unity, as the docks that show launcher
                                 counts do, and prints "update APP_URI COUNT VISIBLE" for every
                                 com.canonical.Unity.LauncherEntry Update signal

Each prints "ready" once its name is on the bus.
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PORTAL_XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


def say(line):
    print(line, flush=True)


def portal(bus, loop):
    values = {}  # namespace -> {key: GLib.Variant}

    def call(connection, sender, path, interface, method, parameters, invocation):
        if method == "ReadAll":
            (wanted,) = parameters.unpack()
            chosen = {ns: keys for ns, keys in values.items() if not wanted or ns in wanted}
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (chosen,)))
        elif method == "Read":
            ns, key = parameters.unpack()
            if key in values.get(ns, {}):
                invocation.return_value(GLib.Variant("(v)", (values[ns][key],)))
            else:
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")

    def get_property(connection, sender, path, interface, name):
        return GLib.Variant("u", 1)

    node = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML)
    bus.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], call, get_property, None)

    def on_line(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        ns, key, text = line.strip().split(" ", 2)
        value = GLib.Variant.parse(None, text, None, None)
        values.setdefault(ns, {})[key] = value
        bus.emit_signal(None, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                        "SettingChanged", GLib.Variant("(ssv)", (ns, key, value)))
        say("ok")
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_line)
    return "org.freedesktop.portal.Desktop"


def dock(bus, loop):
    def on_update(connection, sender, path, interface, signal, parameters):
        uri, properties = parameters.unpack()
        say(f"update {uri} {properties.get('count', '-')} {properties.get('count-visible', '-')}")

    bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                         Gio.DBusSignalFlags.NONE, on_update)
    # Ends with the test's standard input.
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.HUP, lambda *_: loop.quit())
    return "com.canonical.Unity"


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ("portal", "dock"):
        sys.exit(__doc__)
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    name = {"portal": portal, "dock": dock}[sys.argv[1]](bus, loop)
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, lambda *_: say("ready"),
                                   lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
