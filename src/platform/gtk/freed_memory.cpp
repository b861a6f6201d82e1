#include "platform/gtk/freed_memory.hpp"

#include <glib.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvel::gtk {

namespace {

// Long enough for what follows a load to be over (the overlay scroll bar's fade ends about
// five seconds after it, and its frames allocate and free as they go), short enough that
// the memory is back while the user reads the page.
constexpr guint kSettleSeconds = 10;

guint pendingTrim = 0;

gboolean trimNow(gpointer) {
    pendingTrim = 0;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    return G_SOURCE_REMOVE;
}

}  // namespace

void returnFreedMemoryWhenSettled() {
#if defined(__GLIBC__)
    // One pass after the last of several loads in a row, not one for each.
    if (pendingTrim) g_source_remove(pendingTrim);
    pendingTrim = g_timeout_add_seconds(kSettleSeconds, trimNow, nullptr);
#endif
}

}  // namespace quorvel::gtk
