// The desktop's file manager, reached over the session bus: the ShowItems call of
// org.freedesktop.FileManager1, which GNOME Files, Dolphin, Nemo and others answer.
#pragma once

#include "platform/services.hpp"

namespace quorvel::gtk {

class DbusFileManager final : public FileManager {
public:
    Task<bool> showItem(std::string path) override;
};

}  // namespace quorvel::gtk
