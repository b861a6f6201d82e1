// The workspace session: a JSON object of the page's making, kept in memory and in a file
// in the home folder.
#include "bridge/handlers.hpp"

namespace quorvel::bridge::handlers {

Task<void> handlePersistSession(DesktopHostBridge&, const Json&, std::string, EvalJs) { co_return; }

}  // namespace quorvel::bridge::handlers
