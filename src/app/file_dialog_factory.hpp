// The file dialog the program offers the page. A build links exactly one definition of
// makeFileDialog: the real GTK dialog (file_dialog_factory.cpp), or a benchmark build's own.
#pragma once

#include <memory>

#include "platform/loop.hpp"
#include "platform/services.hpp"

namespace quorvel {

// Throws when the dialog cannot be offered; the program then goes on without one.
std::unique_ptr<FileDialog> makeFileDialog(Loop& loop);

}  // namespace quorvel
