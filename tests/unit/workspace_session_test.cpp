/*
 * Checks how a page's workspace session is stored, read back and cleared, both in memory and in a
 * file under the home folder, and how its rootPath drives the workspace root. SessionHarness
 * points HOME at a TempHome before any request is made, so the tests leave the real home alone.
 * persist sends raw session text, and slurp reads the file so that its bytes can be compared with
 * that text. The failure cases damage the folder between two requests, or make a delivery fail,
 * and then look at what memory or the file still holds.
 */
#include "bridge/workspace_session.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge_harness.hpp"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Owns a folder of its own for as long as the object lives; the destructor deletes it with all it
// holds.
struct TempHome {
    fs::path path;
    TempHome() {
        // GLib replaces the X's with a unique ending and hands over the string, so it is freed
        // once `path` has its own copy.
        char* made = g_dir_make_tmp("quorvel-home-XXXXXX", nullptr);
        path = made;
        g_free(made);
    }
    ~TempHome() {
        // The error_code form keeps remove_all from throwing out of a destructor; a folder that
        // cannot be deleted is left behind quietly.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path sessionFile() const { return path / ".quorvel/desktop-workspace-session.json"; }
};

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A harness whose HOME is a fresh temporary folder.
struct SessionHarness : BridgeHarness {
    TempHome home;
    SessionHarness() { environment["HOME"] = home.path.string(); }

    Json persist(const std::string& sessionText) {
        // The session is spliced in as text and not parsed here, so member order and nesting
        // beyond the allowed depth reach the bridge exactly as written.
        auto replies = send(R"({"action":"persistWorkspaceSession","requestId":"p","session":)" + sessionText + "}");
        EXPECT_EQ(replies.size(), 1u);
        // EXPECT_EQ lets the function go on after a failure, so an empty list must be caught
        // before it is indexed.
        if (replies.empty()) return Json();
        Json reply = replies[0];
        // With these two members gone a reply can be compared whole with `kTrue` or with a single
        // error member.
        reply.erase("requestId");
        reply.erase("cancelled");
        return reply;
    }
    Json readSession() { return ask({{"action", "readWorkspaceSession"}, {"requestId", "s"}}); }
    Json root() { return ask({{"action", "getWorkspaceRoot"}, {"requestId", "g"}}); }
};

const Json kTrue = {{"result", true}};

TEST(SessionStorePath, HomeThenUserProfileThenCurrentFolder) {
    using Env = std::map<std::string, std::string>;
    // Presence decides, not content: an empty HOME still hides USERPROFILE and gives a path from
    // the file system's root. Backslashes in the variable are kept.
    const std::pair<Env, std::string> cases[] = {
        {{{"HOME", "/home/ann"}, {"USERPROFILE", "C:\\Users\\bob"}},
         "/home/ann/.quorvel/desktop-workspace-session.json"},
        {{{"USERPROFILE", "C:\\Users\\ann"}}, "C:\\Users\\ann/.quorvel/desktop-workspace-session.json"},
        {{}, "./.quorvel/desktop-workspace-session.json"},
        // Set but empty is used as it is.
        {{{"HOME", ""}, {"USERPROFILE", "C:\\Users\\ann"}}, "/.quorvel/desktop-workspace-session.json"},
        {{{"USERPROFILE", ""}}, "/.quorvel/desktop-workspace-session.json"},
    };
    for (const auto& c : cases) {
        const Env& env = c.first;
        // Unset gives nullopt and set-but-empty gives an empty string; the rows with empty values
        // depend on that difference.
        bridge::EnvLookup lookup = [&env](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(bridge::sessionStorePath(lookup), c.second);
    }
}

TEST(WorkspaceSession, StoreKeepsThePagesMemberOrderAndSetsTheRoot) {
    SessionHarness h;
    // The members are out of alphabetical order at both levels, so a store that sorted its keys
    // would fail the byte comparison.
    const std::string first = R"({"z":1,"rootPath":"/d/proj","a":{"y":[1,"é",null],"b":true}})";
    EXPECT_EQ(h.persist(first), kTrue);
    EXPECT_EQ(slurp(h.home.sessionFile()), first);
    EXPECT_EQ(h.readSession()["result"].dump(), first);
    EXPECT_EQ(h.root()["result"], "/d/proj");

    // A session without a usable rootPath replaces the session and leaves the root.
    for (std::string next : {R"({"other":2})", R"({"rootPath":""})", R"({"rootPath":5})", "{}"}) {
        EXPECT_EQ(h.persist(next), kTrue) << next;
        EXPECT_EQ(slurp(h.home.sessionFile()), next);
        EXPECT_EQ(h.readSession()["result"].dump(), next);
        EXPECT_EQ(h.root()["result"], "/d/proj") << next;
    }
    // Only the session file is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(h.home.path / ".quorvel"), fs::directory_iterator()), 1);
}

TEST(WorkspaceSession, ClearingRemovesFileSessionAndRoot) {
    SessionHarness h;
    ASSERT_EQ(h.persist(R"({"rootPath":"/w"})"), kTrue);
    // The second clear finds neither file nor session and must succeed all the same.
    for (std::string clear : {"null", "null"}) {
        EXPECT_EQ(h.persist(clear), kTrue);
        EXPECT_FALSE(fs::exists(h.home.sessionFile()));
        EXPECT_FALSE(h.readSession().contains("result"));
        EXPECT_FALSE(h.root().contains("result"));
    }
    // An absent session member clears as well.
    ASSERT_EQ(h.persist(R"({"rootPath":"/w"})"), kTrue);
    EXPECT_EQ(h.ask({{"action", "persistWorkspaceSession"}, {"requestId", "c"}})["result"], true);
    EXPECT_FALSE(fs::exists(h.home.sessionFile()));
    EXPECT_FALSE(h.root().contains("result"));
}

TEST(WorkspaceSession, RefusedSessionsChangeNothing) {
    SessionHarness h;
    const std::string kept = R"({"rootPath":"/kept"})";
    ASSERT_EQ(h.persist(kept), kTrue);
    // Builds `depth` objects inside each other: nested(2) is {"a":{"a":1}}.
    auto nested = [](size_t depth) {
        std::string s;
        for (size_t i = 0; i < depth; ++i) s += R"({"a":)";
        return s + "1" + std::string(depth, '}');
    };
    // Anything but an object or null is refused, and so is an object one level too deep or vastly
    // too deep.
    for (const std::string& bad : {std::string("3"), std::string("\"x\""), std::string("[]"), std::string("true"),
                                   nested(bridge::kMaxJsonDepth + 1), nested(100000)}) {
        // Just the first 40 characters go into the message, as the deepest case runs to hundreds
        // of thousands.
        EXPECT_EQ(h.persist(bad), (Json{{"error", "invalid_session_payload"}})) << bad.substr(0, 40);
        EXPECT_EQ(slurp(h.home.sessionFile()), kept);
        EXPECT_EQ(h.readSession()["result"].dump(), kept);
        EXPECT_EQ(h.root()["result"], "/kept");
    }
    // The deepest session allowed is stored.
    EXPECT_EQ(h.persist(nested(bridge::kMaxJsonDepth)), kTrue);
    EXPECT_EQ(slurp(h.home.sessionFile()), nested(bridge::kMaxJsonDepth));
}

TEST(WorkspaceSession, LargeSessionIsStoredWhole) {
    SessionHarness h;
    Json session = Json::object();
    session["rootPath"] = "/big";
    // Many members and then one text of 6 MiB, so both the number of keys and the sheer size are
    // covered.
    for (int i = 0; i < 2000; ++i) session["k" + std::to_string(i)] = i;
    session["text"] = std::string(size_t{6} * 1024 * 1024, 'x');
    const std::string text = session.dump();
    EXPECT_EQ(h.persist(text), kTrue);
    EXPECT_EQ(slurp(h.home.sessionFile()), text);
    EXPECT_EQ(h.root()["result"], "/big");
}

TEST(WorkspaceSession, FailuresReportPersistSessionFailed) {
    {
        // A store that cannot write keeps the previous session and root.
        SessionHarness h;
        ASSERT_EQ(h.persist(R"({"rootPath":"/before"})"), kTrue);
        fs::remove(h.home.sessionFile());
        // fs::remove deletes a folder only when it is empty, so the file has to go first.
        fs::remove(h.home.path / ".quorvel");
        // The temporary stream is closed at the end of the statement, leaving a plain file where
        // the store needs a folder.
        std::ofstream(h.home.path / ".quorvel") << "a file where the folder belongs";
        EXPECT_EQ(h.persist(R"({"rootPath":"/after"})"), (Json{{"error", "persist_session_failed"}}));
        EXPECT_EQ(h.readSession()["result"].dump(), R"({"rootPath":"/before"})");
        EXPECT_EQ(h.root()["result"], "/before");
    }
    {
        // A clear that cannot delete has already cleared the memory.
        SessionHarness h;
        ASSERT_EQ(h.persist(R"({"rootPath":"/before"})"), kTrue);
        fs::remove_all(h.home.path / ".quorvel");
        // A link to itself makes the lookup fail with an error other than "not found". A merely
        // missing file would not do, because clearing counts that as success.
        fs::create_directory_symlink(".quorvel", h.home.path / ".quorvel");  // a loop
        EXPECT_EQ(h.persist("null"), (Json{{"error", "persist_session_failed"}}));
        EXPECT_FALSE(h.readSession().contains("result"));
        EXPECT_FALSE(h.root().contains("result"));
    }
    {
        // A failed reply is followed by the error reply; the store itself went through.
        SessionHarness h;
        // Only the first delivery fails, so the success reply is lost and the error reply is the
        // single one persist sees.
        h.failDeliveries = 1;
        EXPECT_EQ(h.persist(R"({"rootPath":"/w"})"), (Json{{"error", "persist_session_failed"}}));
        EXPECT_EQ(slurp(h.home.sessionFile()), R"({"rootPath":"/w"})");
    }
}

TEST(WorkspaceSession, NothingIsReadBackAtStart) {
    TempHome home;
    {
        BridgeHarness first;
        first.environment["HOME"] = home.path.string();
        ASSERT_EQ(first.ask(Json::parse(
                      R"({"action":"persistWorkspaceSession","requestId":"p","session":{"rootPath":"/w"}})"))["result"],
                  true);
    }
    // Shares the first harness's HOME but none of its memory.
    BridgeHarness second;
    second.environment["HOME"] = home.path.string();
    EXPECT_FALSE(second.ask({{"action", "readWorkspaceSession"}, {"requestId", "s"}}).contains("result"));
    EXPECT_FALSE(second.ask({{"action", "getWorkspaceRoot"}, {"requestId", "g"}}).contains("result"));
    // The file is still there, so the empty answers above do not come from a lost file.
    EXPECT_TRUE(fs::exists(home.sessionFile()));
}

}  // namespace
}  // namespace quorvel::testing
