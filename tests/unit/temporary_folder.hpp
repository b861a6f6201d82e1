// A folder of a test's own in the system's temporary folder, removed with all it holds.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace quorvel::testing {

struct TemporaryFolder {
    std::filesystem::path path;
    explicit TemporaryFolder(const std::string& stem) {
        std::random_device random;
        for (;;) {
            path = std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(random()));
            if (std::filesystem::create_directory(path)) return;
        }
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::string text() const { return path.string(); }
};

}  // namespace quorvel::testing
