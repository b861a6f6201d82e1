// quorvel: the desktop shell of the quorvel web application.
#include <algorithm>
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

int main(int argc, char** argv) {
#ifdef QUORVEL_TOOLKIT_INSPECTOR
    constexpr bool kToolkitInspector = true;
#else
    constexpr bool kToolkitInspector = false;
#endif
    // The two char** pointers pick the vector's iterator-range constructor, which copies each
    // argument into a string. Starting at min(argc, 1) skips the program's name without passing
    // the end: argc 3 gives two arguments, argc 0 an empty range.
    quorvel::ProgramOptions options{.entryUrl = quorvel::APP_BASE_URL,
                                    .urlScheme = quorvel::APP_URL_SCHEME,
                                    .arguments = {argv + std::min(argc, 1), argv + argc},
                                    .applicationId = quorvel::QuorvelApp::kApplicationId,
                                    .toolkitInspector = kToolkitInspector};
#ifdef QUORVEL_BENCH_HOOKS
    options.onStarted = quorvel::installBenchRetrySignal;
#endif
    // The empty braces leave every service null, so runProgram makes the desktop's own.
    return quorvel::runProgram(options, {});
}
