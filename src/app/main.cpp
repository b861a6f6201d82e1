// quorvel: the desktop shell of the quorvel web application.
#include <utility>

#include "app/app_config.hpp"
#include "app/program.hpp"
#include "app/quorvel_app.hpp"

#ifdef QUORVEL_BENCH_HOOKS
namespace quorvel {
// bench/bench_retry.cpp: SIGUSR1 presses Retry.
void installBenchRetrySignal(RunningProgram& running);
}  // namespace quorvel
#endif

int main() {
#ifdef QUORVEL_TOOLKIT_INSPECTOR
    constexpr bool kToolkitInspector = true;
#else
    constexpr bool kToolkitInspector = false;
#endif
    quorvel::ProgramOptions options{.entryUrl = quorvel::APP_BASE_URL,
                                    .applicationId = quorvel::QuorvelApp::kApplicationId,
                                    .toolkitInspector = kToolkitInspector};
#ifdef QUORVEL_BENCH_HOOKS
    options.onStarted = quorvel::installBenchRetrySignal;
#endif
    return quorvel::runProgram(options, {});
}
