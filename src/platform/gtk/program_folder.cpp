/*
 * Resolves a path against the folder of the running executable, found through the /proc/self/exe
 * link.
 */
#include "platform/gtk/program_folder.hpp"

#include <glib.h>

namespace quorvel::gtk {

std::string besideProgram(const std::string& relative) {
    std::string folder = ".";
    g_autofree gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    if (self) {
        g_autofree gchar* dir = g_path_get_dirname(self);
        folder = dir;
    }
    g_autofree gchar* joined = g_build_filename(folder.c_str(), relative.c_str(), nullptr);
    // Folds ".." as text, without following links: /opt/q/bin/../share becomes /opt/q/share.
    g_autofree gchar* canonical = g_canonicalize_filename(joined, nullptr);
    return canonical;
}

}  // namespace quorvel::gtk
