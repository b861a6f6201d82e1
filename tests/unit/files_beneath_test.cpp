#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/posix/beneath.hpp"
#include "platform/unique_fd.hpp"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using posix::BeneathMeans;

// A workspace folder `ws` with links that stay inside it and links that lead out, beside a
// folder `outside` that holds a secret.
struct Tree {
    fs::path top;
    Tree() {
        char* made = g_dir_make_tmp("quorvel-beneath-XXXXXX", nullptr);
        top = made;
        g_free(made);
        fs::create_directories(top / "ws/sub/deeper");
        fs::create_directories(top / "outside");
        std::ofstream(top / "outside/secret") << "secret";
        std::ofstream(top / "ws/sub/file") << "inside";
        fs::create_symlink("sub/file", top / "ws/in-link");
        fs::create_symlink("sub/deeper", top / "ws/in-folder");
        fs::create_symlink("../file", top / "ws/sub/deeper/up-link");  // sub/file
        fs::create_symlink("../outside/secret", top / "ws/out-relative");
        fs::create_symlink((top / "outside/secret").string(), top / "ws/out-absolute");
        fs::create_symlink("../../outside", top / "ws/sub/out-folder");
        fs::create_symlink((top / "ws/sub/file").string(), top / "ws/absolute-inside");
        fs::create_symlink("/proc/self/root/etc/passwd", top / "ws/magic");
        fs::create_symlink("loop", top / "ws/loop");
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(top, ec);
    }
};

TEST(FilesBeneath, LinksMayMoveInsideTheFolderButNeverOut) {
    Tree tree;
    const UniqueFd root(::open((tree.top / "ws").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root);
    struct Case {
        const char* path;
        int error;  // 0: opens, and reads "inside" when it is the file
    };
    const Case cases[] = {
        {"sub/file", 0},
        {"in-link", 0},
        {"in-folder/up-link", 0},  // ".." from where the link really is, not from its name
        {"sub/deeper/../file", 0},
        {"", 0},
        {"out-relative", EXDEV},
        {"out-absolute", EXDEV},
        // An absolute link is refused even when it names a file inside.
        {"absolute-inside", EXDEV},
        {"sub/out-folder/secret", EXDEV},
        {"..", EXDEV},
        {"sub/../../outside/secret", EXDEV},
        {"magic", EXDEV},
        {"loop", ELOOP},
        {"missing", ENOENT},
        {"sub/file/below", ENOTDIR},
    };
    for (BeneathMeans means : {BeneathMeans::Kernel, BeneathMeans::Walk}) {
        const char* meansName = means == BeneathMeans::Kernel ? "openat2" : "walk";
        for (const Case& c : cases) {
            errno = 0;
            const UniqueFd fd(posix::openBeneathBy(means, root.get(), c.path, O_RDONLY));
            if (!fd && errno == ENOSYS) GTEST_SKIP() << "this kernel has no openat2";
            const int error = fd ? 0 : errno;
            EXPECT_EQ(error, c.error) << meansName << ": " << c.path;
            struct stat st = {};
            if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
                char text[16] = {};
                EXPECT_EQ(::read(fd.get(), text, sizeof text - 1), 6) << meansName << ": " << c.path;
                EXPECT_STREQ(text, "inside") << meansName << ": " << c.path;
            }
        }
        // Creating goes through the same rules: nothing appears outside.
        const UniqueFd made(posix::openBeneathBy(means, root.get(), "sub/out-folder/new", O_WRONLY | O_CREAT, 0600));
        EXPECT_FALSE(made) << meansName;
        EXPECT_EQ(errno, EXDEV) << meansName;
        EXPECT_FALSE(fs::exists(tree.top / "outside/new")) << meansName;
    }
}

// The kernel gives up on a ".." when anything on the system is renamed meanwhile; a program
// saving files elsewhere must not make a workspace read fail.
TEST(FilesBeneath, RenamesElsewhereDoNotFailAnOpenThroughDotDot) {
    Tree tree;
    const UniqueFd root(::open((tree.top / "ws").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root);
    std::ofstream(tree.top / "outside/a") << "x";
    std::atomic<bool> stop{false};
    std::thread renamer([&] {
        const fs::path a = tree.top / "outside/a";
        const fs::path b = tree.top / "outside/b";
        while (!stop.load()) {
            ::rename(a.c_str(), b.c_str());
            ::rename(b.c_str(), a.c_str());
        }
    });
    int failures = 0;
    int lastError = 0;
    for (int i = 0; i < 3000; ++i) {
        const UniqueFd fd(posix::openBeneath(root.get(), "sub/deeper/../file", O_RDONLY));
        if (!fd) {
            ++failures;
            lastError = errno;
        }
    }
    stop = true;
    renamer.join();
    EXPECT_EQ(failures, 0) << "last error " << lastError;
}

}  // namespace
}  // namespace quorvel::testing
