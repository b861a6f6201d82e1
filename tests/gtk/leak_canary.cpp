// Leaks on purpose, in code of ours, once GTK has opened its display (with the GL driver it
// probes) and laid out text (fontconfig): the leak check of the GTK tests, with the
// suppressions of the system's libraries (tests/lsan.supp), must still fail on it and name
// this function. A suppression wide enough to hide our own leaks fails this test.
#include <gtk/gtk.h>

#include "gui/gui_test_support.hpp"

namespace {

// Not inlined, so that the report names it; the string goes through GLib's allocator, as most
// of the program's own allocations do.
[[gnu::noinline]] void quorvelLeakOnPurpose() {
    char* leaked = g_strdup_printf("left behind %d", 42);
    g_message("%s", leaked);
}

}  // namespace

int main() {
    gtk_init();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), gtk_label_new("leak canary"));
    gtk_window_present(GTK_WINDOW(window));
    quorvel::testing::runFor(300);
    gtk_window_destroy(GTK_WINDOW(window));
    quorvel::testing::runFor(100);
    quorvelLeakOnPurpose();
    return 0;
}
