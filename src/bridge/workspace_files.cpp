// Reading, writing and testing text files inside the workspace.
#include "bridge/handlers.hpp"

namespace quorvel::bridge::handlers {

Task<void> handleWriteFile(DesktopHostBridge&, const Json&, std::string, EvalJs) { co_return; }
Task<void> handleReadFile(DesktopHostBridge&, const Json&, std::string, EvalJs) { co_return; }
Task<void> handleFileExists(DesktopHostBridge&, const Json&, std::string, EvalJs) { co_return; }

}  // namespace quorvel::bridge::handlers
