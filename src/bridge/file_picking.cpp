// Picking one document or image and handing it to the page in Base64.
#include "bridge/handlers.hpp"

namespace quorvel::bridge::handlers {

Task<void> handlePickFiles(DesktopHostBridge&, std::string, EvalJs) { co_return; }

}  // namespace quorvel::bridge::handlers
