#pragma once
// Where the program finds the files installed with it: relative to its own folder, so that the
// build tree and an installed tree (or one moved elsewhere as a whole) both work.

#include <string>

namespace quorvel::gtk {

// `relative` (such as "../share/locale") resolved from the folder of the running program,
// canonical; from the working folder when the program's own path cannot be read.
std::string besideProgram(const std::string& relative);

}  // namespace quorvel::gtk
