/*
 * Sends readFile, writeFile and fileExists requests through the bridge harness against a real
 * folder on disk, then checks both the JSON reply and what the disk holds afterwards. Each test
 * works on a FilesHarness, whose fresh folder is the workspace root; its run() builds the request,
 * sends it and cuts the reply down to what the test compares. Files are prepared and inspected
 * with direct file system calls, so a result does not rest on the bridge's own word. Umask, file
 * size limit and signal action belong to the whole process, so the tests that change them put them
 * back before checking the reply.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge/file_replace.hpp"
#include "bridge_harness.hpp"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A folder of its own for each test, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir() {
        // GLib replaces the X's with characters that make the name unique and creates the folder
        // in the system's temporary folder. The name it returns is the caller's to free, so it is
        // copied into path first.
        char* made = g_dir_make_tmp("quorvel-files-XXXXXX", nullptr);
        path = made;
        g_free(made);
    }
    // Owner permissions come back first, since a folder without write or search permission could
    // not be emptied. The error codes keep both calls from throwing out of a destructor. Symbolic
    // links are removed themselves, not followed, so a link to another folder costs that folder
    // nothing.
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    // The name must be relative: joined to an absolute one, std::filesystem would drop the folder
    // and give the absolute path alone.
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    // Missing parent folders are made on the way, so "real/target.txt" needs no preparation. The
    // stream is a temporary that closes at the end of its statement, so the content is written out
    // before the path is returned.
    std::string put(const std::string& name, const std::string& content) const {
        std::string p = *this / name;
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // Every entry below the folder, relative and sorted, to catch stray temporary files.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        std::vector<fs::path> folders{path};
        while (!folders.empty()) {
            fs::path folder = folders.back();
            folders.pop_back();
            for (const auto& e : fs::directory_iterator(folder)) {
                out.push_back(e.path().lexically_relative(path).string());
                // symlink_status looks at the link itself, so a linked folder is listed but not
                // entered. The walk therefore stays inside this folder and cannot run in circles.
                if (e.symlink_status().type() == fs::file_type::directory) folders.push_back(e.path());
            }
        }
        // Directories are read in no particular order; sorting lets tests compare with a fixed
        // list.
        std::sort(out.begin(), out.end());
        return out;
    }
};

// A file that cannot be opened reads as an empty string, so comparing with a text that is not
// empty also proves that the file exists.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Follows links, so it gives the mode of the target. The mask drops the file type and keeps the
// permission, set-id and sticky bits; a failed stat is reported and gives 0.
mode_t modeOf(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

Json request(const char* action, const Json& members) {
    Json r{{"action", action}, {"requestId", "r"}};
    // The members are merged over the two fixed ones, so they may hold wrong types or leave out
    // what the action needs.
    r.update(members);
    return r;
}

// The reply less its requestId and cancelled members.
Json outcome(Json reply) {
    // What stays is compared whole, so an unexpected extra member fails a test just as a wrong
    // value does.
    reply.erase("requestId");
    reply.erase("cancelled");
    return reply;
}

// Neither a result nor an error: what readFile answers when there is no file to read. An empty
// file gives result("") instead, so the two stay distinct.
const Json kNoResult = Json::object();
Json result(Json v) { return {{"result", std::move(v)}}; }
Json error(const std::string& code) { return {{"error", code}}; }

// The folder is a member and the harness a base, so the folder is removed before the harness is
// torn down.
struct FilesHarness : BridgeHarness {
    TempDir dir;
    FilesHarness() { host.state.workspaceRoot = dir.path.string(); }
    Json run(const char* action, const Json& members) { return outcome(ask(request(action, members))); }
};

TEST(WorkspaceFiles, WriteThenReadReturnsTheTextByteForByte) {
    FilesHarness h;
    // Holds UTF-8 sequences of two, three and four bytes, a CRLF and a NUL. The s suffix is
    // needed: without it the text would end at the NUL.
    const std::string text = "héllo wörld ✓ 😀\r\nline two\0after nul\n"s;
    EXPECT_EQ(h.run("writeFile", {{"path", "deep/new/dir/x.txt"}, {"content", text}}), result(true));
    EXPECT_EQ(slurp(h.dir / "deep/new/dir/x.txt"), text);
    EXPECT_EQ(h.dir.entries(), (std::vector<std::string>{"deep", "deep/new", "deep/new/dir", "deep/new/dir/x.txt"}));
    // Backslashes and doubled slashes in a request path lead to the same file as the plain
    // spelling used for the write.
    EXPECT_EQ(h.run("readFile", {{"path", "deep\\new//dir/x.txt"}}), result(text));
    EXPECT_EQ(h.run("fileExists", {{"path", "deep/new/dir/x.txt"}}), result(true));

    // A second write replaces the whole file, however long the old one was.
    EXPECT_EQ(h.run("writeFile", {{"path", "deep/new/dir/x.txt"}, {"content", ""}}), result(true));
    EXPECT_EQ(h.run("readFile", {{"path", "deep/new/dir/x.txt"}}), result(""));
    EXPECT_EQ(h.dir.entries().size(), 4u);
}

TEST(WorkspaceFiles, MalformedMembersTouchNothing) {
    const std::pair<Json, Json> cases[] = {
        {request("writeFile", {{"path", 5}, {"content", "x"}}), error("invalid_write_payload")},
        {request("writeFile", {{"path", "a.txt"}, {"content", nullptr}}), error("invalid_write_payload")},
        {request("writeFile", {{"path", "a.txt"}}), error("invalid_write_payload")},
        {request("writeFile", {{"content", "x"}}), error("invalid_write_payload")},
        {request("writeFile", {{"path", "a.txt"}, {"content", Json::array({"x"})}}), error("invalid_write_payload")},
        {request("readFile", {{"path", Json::object()}}), error("invalid_read_payload")},
        {request("readFile", Json::object()), error("invalid_read_payload")},
        {request("fileExists", {{"path", true}}), error("invalid_exists_payload")},
        {request("fileExists", {{"path", nullptr}}), error("invalid_exists_payload")},
    };
    for (const auto& [req, expected] : cases) {
        // A new folder for each case, so an empty listing speaks for this request alone.
        FilesHarness h;
        EXPECT_EQ(outcome(h.ask(req)), expected) << req.dump();
        EXPECT_TRUE(h.dir.entries().empty()) << req.dump();
    }
}

TEST(WorkspaceFiles, UnresolvablePathsNeverReachTheFileSystem) {
    TempDir outside;
    outside.put("secret.txt", "s");
    // Both temporary folders lie side by side, so this path would really reach the secret file if
    // the ".." were followed.
    const std::string escape = "../" + outside.path.filename().string() + "/secret.txt";
    struct Case {
        std::optional<std::string> root;
        std::string path;
    };
    // Only whether root is set matters; its text is never used as a path. The last case shows that
    // two dots inside a name are refused too, though they are no step to the parent folder.
    const Case cases[] = {
        {std::nullopt, "notes/a.md"}, {"root", "/etc/hosts"}, {"root", "\\etc\\hosts"}, {"root", escape},
        {"root", "a/../secret.txt"},  {"root", "a..b.txt"},
    };
    for (const auto& c : cases) {
        FilesHarness h;
        if (!c.root) h.host.state.workspaceRoot.reset();
        EXPECT_EQ(h.run("readFile", {{"path", c.path}}), error("workspace_root_missing")) << c.path;
        EXPECT_EQ(h.run("writeFile", {{"path", c.path}, {"content", "x"}}), error("workspace_root_missing")) << c.path;
        EXPECT_EQ(h.run("fileExists", {{"path", c.path}}), result(false)) << c.path;
        EXPECT_TRUE(h.dir.entries().empty()) << c.path;
    }
    EXPECT_EQ(slurp(outside / "secret.txt"), "s");
}

TEST(WorkspaceFiles, WriteRootOverride) {
    FilesHarness h;
    TempDir other;
    // With no workspace root set, the write below can only succeed through the root given in the
    // request.
    h.host.state.workspaceRoot.reset();
    // A string root writes below it and leaves the workspace root alone.
    EXPECT_EQ(h.run("writeFile", {{"path", "a.txt"}, {"content", "1"}, {"root", other.path.string()}}), result(true));
    EXPECT_EQ(slurp(other / "a.txt"), "1");
    EXPECT_FALSE(h.host.state.workspaceRoot);
    // Any other root is ignored: without a workspace root there is nowhere to write...
    for (Json ignored : {Json(7), Json(), Json::object()}) {
        EXPECT_EQ(h.run("writeFile", {{"path", "b.txt"}, {"content", "2"}, {"root", ignored}}),
                  error("workspace_root_missing"));
    }
    // ...and with one, the write goes there.
    h.host.state.workspaceRoot = h.dir.path.string();
    EXPECT_EQ(h.run("writeFile", {{"path", "b.txt"}, {"content", "2"}, {"root", 7}}), result(true));
    EXPECT_EQ(slurp(h.dir / "b.txt"), "2");
    // An empty root string counts as no root at all, even though a workspace root is set.
    EXPECT_EQ(h.run("writeFile", {{"path", "c.txt"}, {"content", "3"}, {"root", ""}}), error("workspace_root_missing"));
    EXPECT_FALSE(fs::exists(h.dir / "c.txt"));
}

TEST(WorkspaceFiles, ReadAndExistsOutcomes) {
    FilesHarness h;
    h.dir.put("plain.txt", "plain");
    h.dir.put("empty.txt", "");
    // This and the next two files are not valid UTF-8: a lone Latin-1 byte, an encoded surrogate
    // and a sequence cut short. They exist, but cannot be returned as text.
    h.dir.put("latin1.txt", "caf\xe9");
    h.dir.put("surrogate.txt", "\xed\xa0\x80");
    h.dir.put("truncated.txt", "\xe2\x9c");
    fs::create_directories(h.dir / "folder");
    // A relative target is resolved from the folder that holds the link, so this names its
    // neighbour.
    fs::create_symlink("plain.txt", h.dir / "link.txt");
    fs::create_symlink("missing.txt", h.dir / "dangling.txt");
    fs::create_symlink("loop", h.dir / "loop");
    // Opening a FIFO for ordinary reading waits for a writer, and none comes here, so a handler
    // that did so would hang the test.
    ASSERT_EQ(::mkfifo((h.dir / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* path;
        Json read;
        bool exists;
    };
    // What is missing, is no regular file or lies below a regular file has no result and does not
    // exist; that is not an error. Only a file that is there but unreadable as text gives
    // read_failed.
    const Case cases[] = {
        {"plain.txt", result("plain"), true},
        {"empty.txt", result(""), true},
        {"link.txt", result("plain"), true},
        {"latin1.txt", error("read_failed"), true},
        {"surrogate.txt", error("read_failed"), true},
        {"truncated.txt", error("read_failed"), true},
        {"missing.txt", kNoResult, false},
        {"dangling.txt", kNoResult, false},
        {"folder", kNoResult, false},
        {"", kNoResult, false},  // the root itself
        {"fifo", kNoResult, false},
        {"plain.txt/below", kNoResult, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(h.run("readFile", {{"path", c.path}}), c.read) << c.path;
        EXPECT_EQ(h.run("fileExists", {{"path", c.path}}), result(c.exists)) << c.path;
    }
    // Paths the system refuses to test: reading reports a failure, and no file can be
    // reached there, so the existence test answers false.
    for (const std::string& path : {"loop"s, "nul\0name.txt"s, std::string(300, 'n')}) {
        // The link points to itself, the second name holds a NUL, which no file name can, and 300
        // bytes are more than the 255 Linux file systems commonly allow for one name.
        EXPECT_EQ(h.run("readFile", {{"path", path}}), error("read_failed")) << path;
        EXPECT_EQ(h.run("fileExists", {{"path", path}}), result(false)) << path;
    }
}

TEST(WorkspaceFiles, WriteFailuresCarryTheSystemErrorNumber) {
    FilesHarness h;
    h.dir.put("file.txt", "old");
    fs::create_directories(h.dir / "folder");
    fs::create_symlink("loop", h.dir / "loop");
    // The number after the colon is the errno value: on Linux EISDIR is 21, so writing to "folder"
    // answers write_failed:21. The empty path means the root folder itself and fails the same way.
    const std::pair<std::string, std::string> cases[] = {
        {"folder", "write_failed:" + std::to_string(EISDIR)},
        {"", "write_failed:" + std::to_string(EISDIR)},
        {"file.txt/x.txt", "write_failed:" + std::to_string(ENOTDIR)},
        {"loop", "write_failed:" + std::to_string(ELOOP)},
        {"nul\0name.txt"s, "write_failed:" + std::to_string(EINVAL)},
        {std::string(300, 'n'), "write_failed:" + std::to_string(ENAMETOOLONG)},
    };
    for (const auto& [path, code] : cases) {
        EXPECT_EQ(h.run("writeFile", {{"path", path}, {"content", "new"}}), error(code)) << path;
    }
    EXPECT_EQ(slurp(h.dir / "file.txt"), "old");
    // Besides stray temporary files, this rules out a file called "nul", which a path cut off at
    // its NUL would have made.
    EXPECT_EQ(h.dir.entries(), (std::vector<std::string>{"file.txt", "folder", "loop"}));
}

TEST(WorkspaceFiles, WriteKeepsModeOwnerAndLinks) {
    FilesHarness h;
    const std::string target = h.dir.put("real/target.txt", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // Only root may give a file away, so the owner is tested only then. With an owner other than
    // root, a replacement left to the writing process would show.
    if (::geteuid() == 0) ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    fs::create_symlink("real/target.txt", h.dir / "link.txt");
    // Two links in a row: the write has to go through both to the real file and leave each of them
    // a link.
    fs::create_symlink("link.txt", h.dir / "link2.txt");

    EXPECT_EQ(h.run("writeFile", {{"path", "link2.txt"}, {"content", "new"}}), result(true));
    EXPECT_TRUE(fs::is_symlink(h.dir / "link2.txt"));
    EXPECT_TRUE(fs::is_symlink(h.dir / "link.txt"));
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(modeOf(target), 0640u);
    if (::geteuid() == 0) {
        struct stat st = {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }

    // A dangling link gets its target created; a new file gets 0666 less the umask.
    fs::create_symlink("made/by/link.txt", h.dir / "dangling.txt");
    fs::create_directories(h.dir / "made/by");
    // Of 0666 this mask takes away group write and everything for others, leaving 0640.
    mode_t old = ::umask(027);
    Json reply = h.run("writeFile", {{"path", "dangling.txt"}, {"content", "via link"}});
    ::umask(old);
    EXPECT_EQ(reply, result(true));
    EXPECT_TRUE(fs::is_symlink(h.dir / "dangling.txt"));
    EXPECT_EQ(slurp(h.dir / "made/by/link.txt"), "via link");
    EXPECT_EQ(modeOf(h.dir / "made/by/link.txt"), 0640u);
}

// A link in the workspace to a file or folder elsewhere is refused as a path that leaves
// the workspace by its name is: nothing outside is read, tested or written, through the link
// at the end of the path or through a linked folder on the way.
TEST(WorkspaceFiles, LinksOutOfTheWorkspaceAreRefused) {
    FilesHarness h;
    TempDir outside;
    outside.put("secret.txt", "secret");
    fs::create_directories(h.dir / "notes");
    fs::create_symlink(outside / "secret.txt", h.dir / "secret-link.txt");
    // The ".." starts at the workspace folder and leads to the temporary folder that holds both,
    // so the link works even though its text is relative.
    fs::create_symlink("../" + outside.path.filename().string() + "/secret.txt", h.dir / "relative-link.txt");
    fs::create_symlink(outside.path, h.dir / "linked-folder");
    // The target does not exist, so there is nothing to read; but a write that followed the link
    // would create it beside the workspace, which the check further down rules out.
    fs::create_symlink("../missing-outside.txt", h.dir / "dangling-out.txt");
    for (const char* path : {"secret-link.txt", "relative-link.txt", "linked-folder/secret.txt",
                             "linked-folder/new/made.txt", "dangling-out.txt"}) {
        EXPECT_EQ(h.run("readFile", {{"path", path}}), error("workspace_root_missing")) << path;
        EXPECT_EQ(h.run("fileExists", {{"path", path}}), result(false)) << path;
        EXPECT_EQ(h.run("writeFile", {{"path", path}, {"content", "x"}}), error("workspace_root_missing")) << path;
    }
    EXPECT_EQ(slurp(outside / "secret.txt"), "secret");
    // Also shows that no "new" folder was made through linked-folder before the write was refused.
    EXPECT_EQ(outside.entries(), std::vector<std::string>{"secret.txt"});
    EXPECT_FALSE(fs::exists(h.dir.path.parent_path() / "missing-outside.txt"));
    // A root override is held to the same rules.
    EXPECT_EQ(h.run("writeFile", {{"path", "linked-folder/x.txt"}, {"content", "x"}, {"root", h.dir.path.string()}}),
              error("workspace_root_missing"));
    // The workspace folder itself may be a link: it is the folder the user chose.
    fs::create_symlink(h.dir.path, outside / "alias");
    h.host.state.workspaceRoot = outside / "alias";
    EXPECT_EQ(h.run("writeFile", {{"path", "notes/a.md"}, {"content", "a"}}), result(true));
    EXPECT_EQ(slurp(h.dir / "notes/a.md"), "a");
}

// A write that fails half way (here: the file size limit) leaves the old content and no
// temporary file behind.
TEST(WorkspaceFiles, FailedWriteKeepsTheOldContent) {
    FilesHarness h;
    const std::string old(1000, 'o');
    h.dir.put("doc.txt", old);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write fails with EFBIG instead.
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit saved = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit is lowered, as a process without privileges may raise it again up to the
    // hard one. 4096 lies between the old 1000 bytes and the new 10000, so the write can begin but
    // not finish.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Json reply = h.run("writeFile", {{"path", "doc.txt"}, {"content", std::string(10000, 'n')}});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(reply, error("write_failed:" + std::to_string(EFBIG)));
    EXPECT_EQ(slurp(h.dir / "doc.txt"), old);
    EXPECT_EQ(h.dir.entries(), std::vector<std::string>{"doc.txt"});
}

// The harness is told to fail one delivery, so the reply first sent is lost and the error reply
// after it gets through: exactly one arrives. The code for a write then ends in the exception's
// type where a system error would have its number. The missing file shows that a reply without a
// result is guarded as well.
TEST(WorkspaceFiles, FailedDeliveryIsFollowedByTheErrorReply) {
    struct Case {
        Json request;
        std::string code;
    };
    const Case cases[] = {
        {request("readFile", {{"path", "a.txt"}}), "read_failed"},
        {request("readFile", {{"path", "missing.txt"}}), "read_failed"},
        {request("writeFile", {{"path", "b.txt"}, {"content", "x"}}), "write_failed:std::runtime_error"},
    };
    for (const auto& c : cases) {
        FilesHarness h;
        h.dir.put("a.txt", "a");
        h.failDeliveries = 1;
        auto replies = h.send(c.request.dump());
        ASSERT_EQ(replies.size(), 1u) << c.request.dump();
        EXPECT_EQ(outcome(replies[0]), error(c.code));
    }
    // Only the guarded replies are retried: a failed fileExists reply ends the request.
    FilesHarness h;
    h.failDeliveries = 1;
    ::testing::internal::CaptureStderr();
    // Anything written to stderr during this call is captured and dropped, to keep it out of the
    // test output; only the absence of a reply is checked.
    EXPECT_TRUE(h.send(request("fileExists", {{"path", "a.txt"}}).dump()).empty());
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace quorvel::testing
