/*
 * Checks how the bridge joins a page's relative path to a workspace root, and how requests set,
 * read, pick and refuse that root. The first test calls resolveRelativePath on a state built by
 * hand; the others send JSON requests through BridgeHarness and compare the replies, the state in
 * h.host.state, or both. Dialog answers are queued and the consent's answer is set before the
 * request that uses them. Requests sent with ask are answered before the next line runs, while
 * post followed by settle lets several overlap.
 */
#include <gtest/gtest.h>

#include "bridge/handlers.hpp"
#include "bridge_harness.hpp"

namespace quorvel::testing {
namespace {

TEST(ResolveRelativePath, Cases) {
    struct Case {
        std::optional<std::string> root;
        std::string path;
        std::optional<std::string> overrideRoot;
        std::optional<std::string> expected;
    };
    // Backslashes turn into slashes in root and path alike. Two dots anywhere refuse the path,
    // even inside a name such as a..b.txt. Empty segments go but a single dot stays: "a//b/" under
    // "/w" gives "/w/a/b", "./a" gives "/w/./a". The root's own trailing slash is not folded,
    // hence "/w//a". An empty override still replaces the root, so it refuses the path and does
    // not fall back to "/w".
    const Case cases[] = {
        {std::nullopt, "notes/a.md", std::nullopt, std::nullopt},
        {"", "notes/a.md", std::nullopt, std::nullopt},
        {"C:\\Work\\proj", "notes\\a.md", std::nullopt, "C:/Work/proj/notes/a.md"},
        {"/w", "/etc/hosts", std::nullopt, std::nullopt},
        {"/w", "\\x", std::nullopt, std::nullopt},
        {"/w", "a/../b", std::nullopt, std::nullopt},
        {"/w", "a..b.txt", std::nullopt, std::nullopt},
        {"/w", "..", std::nullopt, std::nullopt},
        {"/w", "a//b/", std::nullopt, "/w/a/b"},
        {"/w", "", std::nullopt, "/w/"},
        {"/w", "./a", std::nullopt, "/w/./a"},
#ifdef _WIN32
        // Windows reads "C:" as a drive: no plain name under the root (platform/files.hpp).
        {"/w", "C:/x", std::nullopt, std::nullopt},
#else
        {"/w", "C:/x", std::nullopt, "/w/C:/x"},
#endif
        {"/w/", "a", std::nullopt, "/w//a"},
        {std::nullopt, "a", "/o", "/o/a"},
        {"/w", "a", "/o", "/o/a"},
        {"/w", "a", "", std::nullopt},
    };
    for (const auto& c : cases) {
        bridge::BridgeState state{c.root, std::nullopt};
        // The view borrows the string inside `c`, which lives until the loop ends, so it stays
        // valid during the call.
        std::optional<std::string_view> over;
        if (c.overrideRoot) over = *c.overrideRoot;
        EXPECT_EQ(bridge::resolveRelativePath(state, c.path, over), c.expected)
            << "root=" << c.root.value_or("<none>") << " path=" << c.path;
    }
}

TEST(WorkspaceRoot, SetAndGet) {
    BridgeHarness h;
    // With no root set the reply leaves `result` out altogether; it does not send null.
    EXPECT_EQ(h.ask({{"action", "getWorkspaceRoot"}, {"requestId", "0"}}),
              (Json{{"requestId", "0"}, {"cancelled", false}}));
#ifdef _WIN32
    const std::string root = "C:\\Work\\proj";
#else
    // The doubled and the trailing slash would be lost if the root were tidied on the way in, so
    // getting this same text back at the end shows that it is stored untouched.
    const std::string root = "/work//proj/";
#endif
    EXPECT_EQ(h.ask({{"action", "setWorkspaceRoot"}, {"requestId", "1"}, {"rootPath", root}}),
              (Json{{"requestId", "1"}, {"cancelled", false}, {"result", true}}));
    // `Json()` is null. The wrong types, the empty string and, further down, a missing member all
    // get the same error, and the root set before survives them.
    for (Json bad : {Json(""), Json(5), Json(), Json::object(), Json::array({"x"})}) {
        Json request{{"action", "setWorkspaceRoot"}, {"requestId", "2"}, {"rootPath", bad}};
        EXPECT_EQ(h.ask(request)["error"], "invalid_root_path") << bad.dump();
    }
    EXPECT_EQ(h.ask({{"action", "setWorkspaceRoot"}, {"requestId", "3"}})["error"], "invalid_root_path");
    // The root is kept exactly as given.
    EXPECT_EQ(h.ask({{"action", "getWorkspaceRoot"}, {"requestId", "4"}})["result"], root);
}

// A folder the page names itself is used only with the user's consent, and some never: a
// relative root would be found from the program's working folder, and the system's pseudo
// folders hold its processes and devices. Every request that names a root is held to it.
TEST(WorkspaceRoot, NamedFoldersNeedTheUsersConsent) {
    const std::string allowed = absoluteRoot("allowed");
    // "C:proj" has a drive but no slash after it: on Windows it means a folder relative to that
    // drive's current one, elsewhere it is a plain relative name. Either way it is not absolute.
    std::vector<std::string> refusedOutright{"proj", "./proj", "../x", "C:proj"};
#ifndef _WIN32
    // "/tmp/../proc/1" lies in /proc once the dots are resolved, so comparing the start of the
    // text as given would not catch it.
    refusedOutright.insert(refusedOutright.end(), {"/proc", "/proc/self", "/sys/", "/dev", "/tmp/../proc/1"});
#endif
    for (const std::string& root : refusedOutright) {
        // A new harness and consent for each root, so that `asked` and the session start out empty
        // and a failure points at one root.
        BridgeHarness h;
        ScriptedConsent consent(h.loop);
        h.host.consent = &consent;
        h.host.state.workspaceRoot = allowed;
        EXPECT_EQ(h.ask({{"action", "setWorkspaceRoot"}, {"requestId", "s"}, {"rootPath", root}})["error"],
                  "invalid_root_path")
            << root;
        EXPECT_EQ(h.ask({{"action", "persistWorkspaceSession"},
                         {"requestId", "p"},
                         {"session", {{"rootPath", root}}}})["error"],
                  "invalid_root_path")
            << root;
        EXPECT_EQ(
            h.ask(
                {{"action", "writeFile"}, {"requestId", "w"}, {"path", "a"}, {"content", ""}, {"root", root}})["error"],
            "invalid_root_path")
            << root;
        // These roots are refused before the user is asked, so even a user who would agree cannot
        // let them through.
        EXPECT_TRUE(consent.asked.empty()) << root;
        EXPECT_EQ(h.host.state.workspaceRoot, allowed) << root;
        EXPECT_FALSE(h.host.state.workspaceSession) << root;
    }

    // Denied: the same answer, and nothing changes. Allowed: the root is taken as named, and
    // the question named the folder itself.
    BridgeHarness h;
    ScriptedConsent consent(h.loop);
    h.host.consent = &consent;
    consent.answer = false;
    // The "./" and the trailing slash make the text given differ from the folder meant, which lets
    // the checks below tell the two apart.
    const std::string named = absoluteRoot("home/ann/./proj/");
    EXPECT_EQ(h.ask({{"action", "setWorkspaceRoot"}, {"requestId", "s"}, {"rootPath", named}})["error"],
              "invalid_root_path");
    EXPECT_EQ(
        h.ask({{"action", "persistWorkspaceSession"}, {"requestId", "p"}, {"session", {{"rootPath", named}}}})["error"],
        "invalid_root_path");
    EXPECT_FALSE(h.host.state.workspaceRoot);
    EXPECT_FALSE(h.host.state.workspaceSession);
    consent.answer = true;
    EXPECT_EQ(h.ask({{"action", "setWorkspaceRoot"}, {"requestId", "s"}, {"rootPath", named}})["result"], true);
    // The state keeps the text as given, "./" and trailing slash included.
    EXPECT_EQ(h.host.state.workspaceRoot, named);
    // Three questions: the denied set, the denied persist and the allowed set. A denial is not
    // remembered, so the same folder is asked about again, and each question shows the tidied
    // path.
    EXPECT_EQ(consent.asked, (std::vector<std::string>(3, absoluteRoot("home/ann/proj"))));

    // A folder chosen in the dialog needs no question, and the consent hears of it.
    h.folderDialog.answers.push_back(DialogAnswer::path(absoluteRoot("picked/")));
    EXPECT_EQ(h.ask({{"action", "pickDirectory"}, {"requestId", "d"}})["result"], absoluteRoot("picked/"));
    // The page gets the path with its trailing slash, the consent gets it without.
    EXPECT_EQ(consent.chosenFolders, std::vector<std::string>{absoluteRoot("picked")});
    EXPECT_EQ(consent.asked.size(), 3u);
}

TEST(WorkspaceRoot, PickDirectoryOutcomes) {
    struct Case {
        DialogAnswer answer;
        Json expected;  // the reply less its requestId
        std::optional<std::string> rootAfter;
    };
    // An empty path from the dialog counts as a cancel. A failure with a code carries it at the
    // end of the error, so "13" gives directory_picker_platform_13. The root changes just in the
    // first row.
    const Case cases[] = {
        {DialogAnswer::path("/home/ann/proj"), {{"cancelled", false}, {"result", "/home/ann/proj"}}, "/home/ann/proj"},
        {DialogAnswer::cancel(), {{"cancelled", true}}, "/before"},
        {DialogAnswer::path(""), {{"cancelled", true}}, "/before"},
        {DialogAnswer::failCoded("13"), {{"cancelled", false}, {"error", "directory_picker_platform_13"}}, "/before"},
        {DialogAnswer::fail(), {{"cancelled", false}, {"error", "directory_picker_failed"}}, "/before"},
    };
    for (const auto& c : cases) {
        BridgeHarness h;
        h.host.state.workspaceRoot = "/before";
        h.folderDialog.answers.push_back(c.answer);
        Json reply = h.ask({{"action", "pickDirectory"}, {"requestId", "p"}});
        Json expected{{"requestId", "p"}};
        expected.update(c.expected);
        // Compared as text, so the order of the members counts too: requestId, then cancelled,
        // then result or error.
        EXPECT_EQ(reply.dump(), expected.dump());
        EXPECT_EQ(h.host.state.workspaceRoot, c.rootAfter);
        // ASSERT stops the test here, since indexing an empty list below would be undefined.
        ASSERT_EQ(h.folderDialog.titles.size(), 1u);
        EXPECT_EQ(h.folderDialog.titles[0], "Choose a folder for your project");
    }
}

TEST(WorkspaceRoot, MissingFolderDialogFails) {
    BridgeHarness h;
    h.host.folderDialog = nullptr;
    EXPECT_EQ(h.ask({{"action", "pickDirectory"}, {"requestId", "p"}})["error"], "directory_picker_failed");
}

TEST(WorkspaceRoot, PickedFolderOverwritesRootSetWhileDialogWasOpen) {
    BridgeHarness h;
    h.folderDialog.answers.push_back(DialogAnswer::path("/picked"));
    // Both requests are posted before the loop settles, so the root is set while the dialog's
    // answer is still due. The pick is applied last and wins.
    h.post(R"({"action":"pickDirectory","requestId":"p"})");
    h.post(Json{{"action", "setWorkspaceRoot"}, {"requestId", "s"}, {"rootPath", absoluteRoot("set")}}.dump());
    h.settle();
    EXPECT_EQ(h.host.state.workspaceRoot, "/picked");
}

// One file or folder dialog at a time: a page asking for more while one is open gets
// `cancelled` at once, and may ask again once it closed.
TEST(WorkspaceRoot, OneDialogAtATime) {
    BridgeHarness h;
    h.folderDialog.answers.push_back(DialogAnswer::path(absoluteRoot("picked")));
    // This answer must stay queued through the flood of refused requests; the "later" request at
    // the end uses it.
    h.fileDialog.answers.push_back(DialogAnswer::cancel());
    h.post(R"({"action":"pickDirectory","requestId":"first"})");
    for (int i = 0; i < 50; ++i) {
        h.post(R"({"action":"pickDirectory","requestId":"d)" + std::to_string(i) + "\"}");
        h.post(R"({"action":"pickFiles","requestId":"f)" + std::to_string(i) + "\"}");
    }
    h.settle();
    EXPECT_EQ(h.folderDialog.shown, 1);
    EXPECT_EQ(h.fileDialog.shown, 0);
    // One reply for "first" plus 50 rounds of two refusals makes 101.
    ASSERT_EQ(h.scripts.size(), 101u);
    // The refusals are sent at once and the open dialog answers last, so every reply but the final
    // one is a cancel.
    for (size_t i = 0; i + 1 < h.scripts.size(); ++i) EXPECT_EQ(replyOf(h.scripts[i])["cancelled"], true);
    EXPECT_EQ(replyOf(h.scripts.back())["result"], absoluteRoot("picked"));
    EXPECT_EQ(h.ask({{"action", "pickFiles"}, {"requestId", "later"}})["cancelled"], true);
    // This cancel came from a dialog that was really shown, unlike the refusals above, which left
    // the count at 0.
    EXPECT_EQ(h.fileDialog.shown, 1);
}

TEST(WorkspaceRoot, FailedDeliveryEndsTheRequest) {
    BridgeHarness h;
    h.failDeliveries = 1;
    ::testing::internal::CaptureStderr();
    auto replies =
        h.send(Json{{"action", "setWorkspaceRoot"}, {"requestId", "s"}, {"rootPath", absoluteRoot("set")}}.dump());
    ::testing::internal::GetCapturedStderr();  // ends the capture; what was logged is not the point here
    // The lost reply is not sent again, yet the root was set before delivery and stays set.
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(h.host.state.workspaceRoot, absoluteRoot("set"));
}

}  // namespace
}  // namespace quorvel::testing
