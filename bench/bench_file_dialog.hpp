// Benchmark builds only (QUORVEL_BENCH_HOOKS): a file dialog that shows nothing and answers
// every request with the path in QUORVEL_BENCH_PICK_FILE, so a benchmark page can call
// pickFile without a person at the screen.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/services.hpp"

namespace quorvel::bench {

class EnvironmentFileDialog final : public FileDialog {
public:
    explicit EnvironmentFileDialog(std::string path) : path_(std::move(path)) {}

    Task<std::optional<std::string>> chooseFile(FileFilter) override { co_return path_; }

private:
    std::string path_;
};

// The scripted dialog when QUORVEL_BENCH_PICK_FILE is set, else nothing.
inline std::unique_ptr<FileDialog> fileDialogFromEnvironment() {
    const char* path = std::getenv("QUORVEL_BENCH_PICK_FILE");
    if (!path || !*path) return nullptr;
    return std::make_unique<EnvironmentFileDialog>(path);
}

}  // namespace quorvel::bench
