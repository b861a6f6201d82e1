// The Win32 forms of the platform seams, on Wine's implementation of Win32: how paths are
// read, the files, the system's small services, the thread hop of the shell's dialogs and
// the shell's execute call.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "bridge/handlers.hpp"
#include "bridge/media_type.hpp"
#include "bridge/picked_file.hpp"
#include "bridge_harness.hpp"
#include "platform/facilities.hpp"
#include "platform/files.hpp"
#include "platform/win32/com_thread.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_dialogs.hpp"
#include "platform/win32/win32_url_launcher.hpp"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

TEST(WindowsNames, WhatStaysAPlainName) {
    // Refused are the device names in any letter case and with any extension, since the part
    // before the first dot decides: "AUX.tar.gz" is still AUX. COM and LPT count with one digit, 0
    // included, or a superscript one (C2 B9 is ¹, C2 B3 is ³). A colon names a drive or a stream,
    // and Windows drops a trailing dot or space, so the file reached would not be the one named.
    for (const char* name :
         {"CON",      "con",  "Con.txt",  "NUL",         "nul .md",         "AUX.tar.gz", "PRN", "COM1",
          "com9.log", "LPT0", "lpt5.txt", "COM\xC2\xB9", "lpt\xC2\xB3.txt", "a:b",        "C:",  "notes.txt:hidden",
          "x.",       "x ",   "name. ",   ".."}) {
        EXPECT_FALSE(isPlainName(name)) << name;
    }
    // Near misses that must stay usable: COM10 has two digits, LPT has none, "console.txt" only
    // begins like a device, and C2 B4 is an accent rather than a superscript digit. A lone "."
    // passes although "x." does not.
    for (const char* name :
         {".", "a", "a.b", "COM10", "LPT", "console.txt", "nul_x", "CONIN$", ".hidden", " lead", "COM\xC2\xB4"}) {
        EXPECT_TRUE(isPlainName(name)) << name;
    }
    for (const char* root : {"\\\\?\\C:\\ws", "\\\\.\\C:\\ws", "\\\\server\\share", "//server/share", "\\??\\C:\\ws",
                             "/?"
                             "?/C:/ws"}) {
        EXPECT_FALSE(isOrdinaryRoot(root)) << root;
    }
    for (const char* root : {"C:\\ws", "C:/ws", "C:", "ws", "\\ws", "/ws", "\\?x"}) EXPECT_TRUE(isOrdinaryRoot(root));
}

TEST(WindowsNames, ResolutionRefusesNamesWindowsReadsOtherwise) {
    bridge::BridgeState state{"C:\\Work\\proj", std::nullopt};
    // One bad segment refuses the whole path, wherever it stands: NUL is in the middle of
    // "a/NUL/b.md", and "notes./a.md" fails for its folder.
    for (const char* path : {"CON", "notes/con.txt", "a/NUL/b.md", "aux", "COM1.log", "LPT9", "x.", "notes./a.md",
                             "a /b", "a:b", "a.md:stream", "C:/x", "D:\\x"}) {
        EXPECT_EQ(bridge::resolveRelativePath(state, path), std::nullopt) << path;
    }
    EXPECT_EQ(bridge::resolveRelativePath(state, "COM10/console.txt"), "C:/Work/proj/COM10/console.txt");
    // The root and the relative part are joined with '/' throughout, while "./" and the letter
    // case are left as given.
    EXPECT_EQ(bridge::resolveRelativePath(state, "./Notes\\A.md"), "C:/Work/proj/./Notes/A.md");
    // The third argument takes the place of the state's root. "a.md" is harmless, so the root
    // alone causes the refusal.
    for (const char* root : {"\\\\?\\C:\\Work", "\\\\server\\share\\proj", "//server/share", "\\\\.\\C:\\Work"}) {
        EXPECT_EQ(bridge::resolveRelativePath(state, "a.md", std::string_view(root)), std::nullopt) << root;
    }
}

// A folder of the test's own in the temporary folder, removed afterwards.
class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and the process id keep tests and parallel runs apart. An id can come
        // round again, so leftovers under the same name are cleared before the folder is made.
        dir_ = fs::temp_directory_path() /
               (std::string("quorvel-") + info->name() + "-" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Windows will not delete a read-only file, and one test leaves such a file behind, so
        // attributes are reset before the removal. The iterator throws if the folder itself is
        // gone.
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(dir_);
    }
    // `relative` under the folder, as the bridge names files: UTF-8, '/' separators.
    std::string at(const std::string& relative) const { return win32::toUtf8(dir_.wstring()) + "/" + relative; }
    // Converting explicitly keeps the result independent of how fs::path would decode a narrow
    // string.
    fs::path wide(const std::string& relative) const { return dir_ / fs::path(win32::toWide(relative)); }
    // Reads with the standard library, so checks do not lean on the functions under test. Binary
    // mode keeps "\r\n" as it is. A file that cannot be opened reads as an empty string.
    std::string read(const std::string& relative) const {
        std::ifstream in(wide(relative), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string& relative, const std::string& content) const {
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before the next call.
        std::ofstream(wide(relative), std::ios::binary) << content;
    }
    // Lists one level, files and folders alike, sorted because the iteration order is unspecified.
    // Comparing the full list also catches stray files left by a write.
    std::vector<std::string> names(const std::string& relative = "") const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(relative.empty() ? dir_ : wide(relative))) {
            out.push_back(win32::toUtf8(entry.path().filename().wstring()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Gives the system's error code, or 0 when `fn` returns normally. Exceptions that are not a
    // std::system_error pass through and fail the test.
    static DWORD codeOf(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const std::system_error& e) {
            return static_cast<DWORD>(e.code().value());
        }
        return 0;
    }

    fs::path dir_;
};

TEST_F(WindowsFiles, NamesBeyondTheCodePageRoundTrip) {
    const std::string name = "\xC3\x9Cn\xC3\xAF/\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.txt";  // Üni/日本 😀.txt
    // The write does not create missing folders, so the parent has to exist first.
    createParentFolders(at(name));
    replaceFileContent(at(name), "h\xC3\xA9llo\r\n");
    // Reading through the wide path proves the name on disk is the intended one; write and read
    // functions sharing a wrong conversion would still agree with each other.
    EXPECT_EQ(read(name), "h\xC3\xA9llo\r\n");
    EXPECT_EQ(readRegularFile(at(name)), "h\xC3\xA9llo\r\n");
    EXPECT_TRUE(isRegularFile(at(name)));
    EXPECT_EQ(names("\xC3\x9Cn\xC3\xAF"), std::vector<std::string>{"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.txt"});
}

TEST_F(WindowsFiles, ReplaceKeepsTheNameOnDiskAndItsAttributes) {
    write("readme.md", "old");
    ASSERT_TRUE(::SetFileAttributesW(wide("readme.md").c_str(), FILE_ATTRIBUTE_HIDDEN));
    // Names differing only in case are one file: it is replaced and keeps its own name.
    replaceFileContent(at("README.MD"), "new");
    // A single entry shows that neither a second README.MD nor a helper file stayed behind.
    EXPECT_EQ(names(), std::vector<std::string>{"readme.md"});
    EXPECT_EQ(read("readme.md"), "new");
    EXPECT_EQ(readRegularFile(at("ReadMe.md")), "new");
    EXPECT_TRUE(::GetFileAttributesW(wide("readme.md").c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(WindowsFiles, WhatAWriteInPlaceWouldRefuseIsRefused) {
    write("locked.txt", "keep me");
    ASSERT_TRUE(::SetFileAttributesW(wide("locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    fs::create_directories(wide("folder"));
    EXPECT_EQ(codeOf([&] { replaceFileContent(at("locked.txt"), "lost"); }), ERROR_ACCESS_DENIED);
    EXPECT_EQ(codeOf([&] { replaceFileContent(at("folder"), "lost"); }), ERROR_ACCESS_DENIED);
    EXPECT_EQ(codeOf([&] { replaceFileContent(at("missing/x.txt"), "lost"); }), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(read("locked.txt"), "keep me");
    // After three refused writes the folder holds just what was put there.
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "locked.txt"}));

    // Through the bridge, the page sees the system's access-denied code.
    BridgeHarness h;
    // The name differs in case from the file on disk, and the reply carries the code in decimal:
    // ERROR_ACCESS_DENIED is 5.
    Json reply = h.ask({{"action", "writeFile"},
                        {"requestId", "w"},
                        {"path", "LOCKED.txt"},
                        {"content", "lost"},
                        {"root", win32::toUtf8(dir_.wstring())}});
    EXPECT_EQ(reply["error"], "write_failed:5");
}

TEST_F(WindowsFiles, TestingReadingAndFolders) {
    write("a.txt", "0123456789");
    fs::create_directories(wide("sub"));
    EXPECT_TRUE(isRegularFile(at("A.TXT")));
    EXPECT_FALSE(isRegularFile(at("sub")));
    EXPECT_FALSE(isRegularFile(at("missing.txt")));
    // A missing folder, or a file standing where a folder is needed, answers false instead of
    // throwing.
    EXPECT_FALSE(isRegularFile(at("missing/x.txt")));
    EXPECT_FALSE(isRegularFile(at("a.txt/x.txt")));
    EXPECT_EQ(readRegularFile(at("sub")), std::nullopt);
    EXPECT_EQ(readRegularFile(at("missing.txt")), std::nullopt);
    EXPECT_EQ(readFileUpTo(at("a.txt"), 4), "0123");
    // Unlike readRegularFile, which gives nullopt for a missing file, this read throws.
    EXPECT_EQ(codeOf([&] { readFileUpTo(at("missing.txt"), 4); }), ERROR_FILE_NOT_FOUND);
    // The explicit length 3 keeps the zero byte in the string. A Win32 call would stop at it and
    // look at "a" instead, so the name is rejected.
    EXPECT_EQ(codeOf([&] { isRegularFile(at(std::string("a\0b", 3))); }), ERROR_INVALID_NAME);

    createParentFolders(at("deep/new/dir/x.txt"));
    EXPECT_TRUE(fs::is_directory(wide("deep/new/dir")));
    createParentFolders(at("deep/new/dir/x.txt"));  // already there: fine
    // a.txt is a file, so nothing can be made below it. Just the failure is required, not a
    // particular code.
    EXPECT_NE(codeOf([&] { createParentFolders(at("a.txt/b/c.txt")); }), 0u);

    // The first call removes a.txt under another letter case, the second finds nothing, and the
    // third meets a folder. Neither of the latter two throws, and the folder stays.
    removeFileIfPresent(at("A.txt"));
    removeFileIfPresent(at("a.txt"));
    removeFileIfPresent(at("sub"));
    EXPECT_EQ(names(), (std::vector<std::string>{"deep", "sub"}));
}

// A symbolic link or junction below the workspace folder may lead anywhere: the bridge's
// file operations refuse every reparse point on the way, while the folder itself is used as
// named. Where the system here cannot make a link, there is nothing to try.
TEST_F(WindowsFiles, ReparsePointsBelowTheWorkspaceAreRefused) {
    fs::create_directories(wide("ws/notes"));
    fs::create_directories(wide("outside"));
    write("outside/secret.txt", "secret");
    const std::string root = at("ws");
    // What is plainly inside works; the missing folders on the way are made.
    writeFileBeneath({root, "notes/deep/a.md"}, "a");
    EXPECT_EQ(readRegularFileBeneath({root, "notes/deep/a.md"}), "a");
    EXPECT_TRUE(isRegularFileBeneath({root, "notes/deep/a.md"}));
    EXPECT_FALSE(isRegularFileBeneath({root, "notes"}));
    // Something missing inside the workspace is a plain nullopt, distinct from the exception for
    // leaving it.
    EXPECT_EQ(readRegularFileBeneath({root, "missing/a.md"}), std::nullopt);

    ::CreateSymbolicLinkW(wide("ws/link.txt").c_str(), wide("outside/secret.txt").c_str(), 0);
    ::CreateSymbolicLinkW(wide("ws/linked").c_str(), wide("outside").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    // Wine answers the call without making a link.
    for (const char* link : {"ws/link.txt", "ws/linked"}) {
        // The attributes are checked because the call's own result does not prove a link exists.
        // The skip ends the test here, after the checks above have run.
        const DWORD attributes = ::GetFileAttributesW(wide(link).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            GTEST_SKIP() << "no symbolic links can be made here";
    }
    // The link is the last part, then a folder on the way, then a folder before a name that does
    // not exist. The last must throw too, rather than report a missing file or create it outside.
    for (const char* relative : {"link.txt", "linked/secret.txt", "linked/new.txt"}) {
        const PathBeneath path{root, relative};
        EXPECT_THROW(isRegularFileBeneath(path), OutsideFolderError) << relative;
        EXPECT_THROW(readRegularFileBeneath(path), OutsideFolderError) << relative;
        EXPECT_THROW(writeFileBeneath(path, "x"), OutsideFolderError) << relative;
    }
    EXPECT_EQ(read("outside/secret.txt"), "secret");
    EXPECT_EQ(names("outside"), std::vector<std::string>{"secret.txt"});
}

TEST_F(WindowsFiles, SessionFileUnderUserProfile) {
    BridgeHarness h;
    const std::string profile = win32::toUtf8(dir_.wstring());
    h.environment["USERPROFILE"] = profile;
    EXPECT_EQ(h.ask({{"action", "persistWorkspaceSession"},
                     {"requestId", "p"},
                     {"session", {{"rootPath", "D:/proj"}}}})["result"],
              true);
    // The .quorvel folder did not exist before, so saving creates it. The JSON is compared as
    // text, without spaces.
    EXPECT_EQ(read(".quorvel/desktop-workspace-session.json"), R"({"rootPath":"D:/proj"})");
    EXPECT_EQ(h.ask({{"action", "getWorkspaceRoot"}, {"requestId", "g"}})["result"], "D:/proj");
    // A null session deletes the file but leaves its folder; listing a missing folder would throw.
    EXPECT_EQ(h.ask({{"action", "persistWorkspaceSession"}, {"requestId", "c"}, {"session", nullptr}})["result"], true);
    EXPECT_EQ(names(".quorvel"), std::vector<std::string>{});
}

TEST(WindowsFacilities, EnvironmentTextAndMediaTypes) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QUORVEL_TEST_VALUE", L"C:\\Users\\Zo\u00EB \u65E5"));
    EXPECT_EQ(environmentValue("QUORVEL_TEST_VALUE"), "C:\\Users\\Zo\xC3\xAB \xE6\x97\xA5");
    // GetEnvironmentVariableW returns 0 for an empty variable and for a missing one, so the two
    // must be told apart: empty gives "", and deleted, by passing nullptr, gives nullopt.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QUORVEL_TEST_VALUE", L""));
    EXPECT_EQ(environmentValue("QUORVEL_TEST_VALUE"), "");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QUORVEL_TEST_VALUE", nullptr));
    EXPECT_EQ(environmentValue("QUORVEL_TEST_VALUE"), std::nullopt);

    EXPECT_EQ(lowerCaseText("\xC3\x84\xC3\x96\xC3\x9C.PDF"), "\xC3\xA4\xC3\xB6\xC3\xBC.pdf");  // ÄÖÜ.PDF
    EXPECT_EQ(bridge::extensionKey("NOTES.MD"), "md");
    // The stray byte FF and the cut-off C3 each become U+FFFD (EF BF BD). The literals are split
    // because "\xFF" followed by "b" would be read as one longer hex escape.
    EXPECT_EQ(displayFileName("a\xFF"
                              "b\xC3"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(bridge::pickedFileName("C:\\docs\\bad\xFF.txt"), "bad\xEF\xBF\xBD.txt");

    // The eight extensions of the bridge's own table, then the system's registered types.
    EXPECT_EQ(bridge::lookupMediaType("NOTES.MD", ""), "text/markdown");
    // The system's types are looked up with the extension's case as given, so "HTML" finds
    // nothing, while the bridge's own table accepts "MD".
    EXPECT_EQ(bridge::lookupMediaType("page.html", ""), systemMediaTypeForExtension("html"));
    EXPECT_EQ(bridge::lookupMediaType("page.HTML", ""), std::nullopt);
    EXPECT_EQ(bridge::lookupMediaType("file.quorvel-unknown", ""), std::nullopt);
}

TEST(WindowsFacilities, PathsAndTheUsersFolders) {
    // A path from a save dialog, split where the download lands and under which name.
    const std::tuple<std::string, std::string, std::string> paths[] = {
        {"C:\\Users\\me\\Downloads\\report.pdf", "C:\\Users\\me\\Downloads", "report.pdf"},
        {"C:/Users/me/a.txt", "C:/Users/me", "a.txt"},
        {"C:\\a.txt", "C:\\", "a.txt"},
        {"\\\\server\\share\\a.txt", "\\\\server\\share", "a.txt"},
        {"a.txt", ".", "a.txt"},
    };
    // The drive root keeps its backslash, because "C:" alone means the current folder on that
    // drive. A bare name lands in ".".
    for (const auto& [path, folder, name] : paths) {
        EXPECT_EQ(folderOfPath(path), folder) << path;
        EXPECT_EQ(fileNameOfPath(path), name) << path;
    }
    EXPECT_EQ(pathInFolder("C:\\Users\\me\\Downloads", "a (1).csv"), "C:\\Users\\me\\Downloads\\a (1).csv");
    // The separator is added only where the folder does not already end in one.
    EXPECT_EQ(pathInFolder("C:\\", "a.csv"), "C:\\a.csv");

    // The decisions live in the local application data, the downloads in a folder that is there.
    wchar_t local[MAX_PATH];
    ASSERT_GT(::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
    // Compared as paths, so the kind of separator does not matter.
    EXPECT_EQ(fs::path(win32::toWide(userDataPath("quorvel", "decisions.json"))),
              fs::path(local) / L"quorvel" / L"decisions.json");
    EXPECT_TRUE(fs::is_directory(fs::path(win32::toWide(downloadFolder()))));
}

TEST(WindowsDialogs, TheFileTypeEntry) {
    // The label joins the patterns with commas for reading; the dialog's own pattern list needs
    // semicolons.
    const win32::FileTypeEntry entry = win32::fileTypeEntry(bridge::pickerFileFilter());
    EXPECT_EQ(entry.label, L"Files (*.pdf,*.txt,*.md,*.jpg,*.jpeg,*.png,*.webp,*.gif)");
    EXPECT_EQ(entry.patterns, L"*.pdf;*.txt;*.md;*.jpg;*.jpeg;*.png;*.webp;*.gif");
}

// Runs `task` on the platform's loop until it is done.
template <typename T>
T runOnLoop(MainLoop& loop, Task<T> task) {
    std::optional<T> value;
    // The lambda captures nothing and takes its data as parameters, which are kept in the
    // coroutine's frame; captures would die with the temporary lambda. `value` outlives the task
    // because run() returns after the quit that follows its end. Another quit before that would
    // leave `value` empty.
    spawn([](Task<T> t, std::optional<T>& out) -> Task<void> { out = co_await std::move(t); }(std::move(task), value),
          [&loop] { loop.quit(); });
    loop.run();
    return std::move(*value);
}

TEST(WindowsDialogs, TheDialogThreadHasItsOwnApartmentAndTheLoopKeepsRunning) {
    auto loop = makeMainLoop();
    const DWORD loopThread = ::GetCurrentThreadId();
    // Manual-reset and initially unset: once set it stays set, so it does not matter whether the
    // posted work runs before or after the thread starts waiting. The ten-second limit on the wait
    // keeps a blocked loop from hanging the test.
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // While the "dialog" waits, the loop runs other work, which lets it end.
    loop->post([release] { ::SetEvent(release); });
    struct Seen {
        DWORD thread;
        APTTYPE apartment;
    };
    const Seen seen = runOnLoop(*loop, win32::onComThread<Seen>(*loop, [release] {
        ::WaitForSingleObject(release, 10000);
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        ::CoGetApartmentType(&type, &qualifier);
        return Seen{::GetCurrentThreadId(), type};
    }));
    ::CloseHandle(release);
    // Both apartment types are accepted because COM reports the first single-threaded apartment of
    // a process as the main one.
    EXPECT_NE(seen.thread, loopThread);
    EXPECT_TRUE(seen.apartment == APTTYPE_STA || seen.apartment == APTTYPE_MAINSTA) << seen.apartment;

    // What the thread throws is thrown where the request waits.
    auto failing = [&]() -> Task<bool> {
        // This coroutine reaches `loop` through its closure, so `failing` must stay alive until
        // the task is done. True means the exception arrived with its code intact; no exception at
        // all ends in false.
        try {
            co_await win32::onComThread<int>(*loop, []() -> int { throw PlatformError("5", "denied"); });
        } catch (const PlatformError& e) {
            co_return e.code() == "5";
        }
        co_return false;
    };
    EXPECT_TRUE(runOnLoop(*loop, failing()));
}

TEST(WindowsLauncher, OnlyRegisteredSchemesOpen) {
    auto loop = makeMainLoop();
    win32::Win32UrlLauncher launcher(*loop);
    EXPECT_FALSE(runOnLoop(*loop, launcher.launch("quorvel-nobody-handles:x")));
    // Windows reads a one-letter scheme as a drive: never handed to the shell.
    EXPECT_FALSE(runOnLoop(*loop, launcher.launch("c:\\windows\\system32\\cmd.exe")));
}

}  // namespace
}  // namespace quorvel::testing
