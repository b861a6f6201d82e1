// Opening addresses outside the program with the system's default handler.
#include "bridge/handlers.hpp"

namespace quorvel::bridge::handlers {

Task<void> handleOpenExternalUrl(DesktopHostBridge&, const Json&, std::string, EvalJs) { co_return; }

}  // namespace quorvel::bridge::handlers
