// Writing a whole file so that a failure or a crash never leaves it half written: the
// platform's own form of it (platform/files.hpp), under the bridge's names.
#pragma once

#include "platform/files.hpp"

namespace quorvel::bridge {

using quorvel::createParentFolders;
using quorvel::replaceFileContent;

}  // namespace quorvel::bridge
