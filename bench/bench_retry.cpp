// Benchmark builds only: SIGUSR1 presses the main window's Retry, as a click on the error
// overlay's button does, so that the benchmark can count what a replaced web view leaves
// behind without finding the button on screen.
#include <glib-unix.h>

#include <csignal>

#include "app/app_shell.hpp"
#include "app/program.hpp"

namespace quorvel {

void installBenchRetrySignal(RunningProgram& running) {
    g_unix_signal_add(
        SIGUSR1,
        +[](gpointer data) -> gboolean {
            static_cast<AppShell*>(data)->retry();
            return G_SOURCE_CONTINUE;
        },
        running.shell);
}

}  // namespace quorvel
