#!/usr/bin/env python3
"""A window that files are dragged out of, as from a file manager.

    file_drag_source.py TITLE PATH...

Shows a 300 x 300 window titled TITLE whose whole area is a drag source of the files PATH...
(a GDK file list, which other programs receive as text/uri-list). Prints "ready" once it shows.
"""
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, Gio, GLib, GObject, Gtk  # noqa: E402


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    title, paths = sys.argv[1], sys.argv[2:]
    app = Gtk.Application(flags=Gio.ApplicationFlags.NON_UNIQUE)

    def activate(application):
        window = Gtk.ApplicationWindow(application=application, title=title)
        window.set_default_size(300, 300)
        area = Gtk.Label(label="\\n".join(paths))
        files = GObject.Value(Gdk.FileList, Gdk.FileList.new_from_list([Gio.File.new_for_path(p) for p in paths]))
        source = Gtk.DragSource(actions=Gdk.DragAction.COPY)
        source.connect("prepare", lambda *_: Gdk.ContentProvider.new_for_value(files))
        area.add_controller(source)
        window.set_child(area)
        window.present()
        GLib.timeout_add(300, lambda: print("ready", flush=True) and False)

    app.connect("activate", activate)
    app.run([])


if __name__ == "__main__":
    main()
