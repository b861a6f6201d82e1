// Benchmark builds only (QUORVEL_BENCH_HOOKS): with QUORVEL_BENCH_PICK_FILE set, the file
// dialog shows nothing and answers every request with that path, so a benchmark page can
// call pickFile without a person at the screen; without it, the real dialog.
#include <cstdlib>
#include <string>

#include "app/file_dialog_factory.hpp"
#include "platform/gtk/gtk_dialogs.hpp"
#include "platform/scripted_services.hpp"

namespace quorvel {

namespace {

// The scripted dialog, given the same answer again before every request.
class RepeatingFileDialog final : public FileDialog {
public:
    RepeatingFileDialog(Loop& loop, std::string path) : scripted_(loop), path_(std::move(path)) {}

    Task<std::optional<std::string>> chooseFile(FileFilter filter) override {
        scripted_.answers.push_back(DialogAnswer::path(path_));
        return scripted_.chooseFile(std::move(filter));
    }

private:
    ScriptedFileDialog scripted_;
    std::string path_;
};

}  // namespace

std::unique_ptr<FileDialog> makeFileDialog(Loop& loop) {
    const char* path = std::getenv("QUORVEL_BENCH_PICK_FILE");
    if (!path || !*path) return std::make_unique<gtk::GtkFileDialog>();
    return std::make_unique<RepeatingFileDialog>(loop, path);
}

}  // namespace quorvel
