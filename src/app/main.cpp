// quorvel: the desktop shell of the quorvel web application.
#include "app/app_config.hpp"
#include "app/program.hpp"
#include "app/quorvel_app.hpp"

int main() {
#ifdef QUORVEL_TOOLKIT_INSPECTOR
    constexpr bool kToolkitInspector = true;
#else
    constexpr bool kToolkitInspector = false;
#endif
    return quorvel::runProgram({.entryUrl = quorvel::APP_BASE_URL,
                                .applicationId = quorvel::QuorvelApp::kApplicationId,
                                .toolkitInspector = kToolkitInspector},
                               {});
}
