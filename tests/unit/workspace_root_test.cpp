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
        std::optional<std::string_view> over;
        if (c.overrideRoot) over = *c.overrideRoot;
        EXPECT_EQ(bridge::resolveRelativePath(state, c.path, over), c.expected)
            << "root=" << c.root.value_or("<none>") << " path=" << c.path;
    }
}

TEST(WorkspaceRoot, SetAndGet) {
    BridgeHarness h;
    EXPECT_EQ(h.ask({{"action", "getWorkspaceRoot"}, {"requestId", "0"}}),
              (Json{{"requestId", "0"}, {"cancelled", false}}));
    EXPECT_EQ(h.ask({{"action", "setWorkspaceRoot"}, {"requestId", "1"}, {"rootPath", "C:\\Work\\proj"}}),
              (Json{{"requestId", "1"}, {"cancelled", false}, {"result", true}}));
    for (Json bad : {Json(""), Json(5), Json(), Json::object(), Json::array({"x"})}) {
        Json request{{"action", "setWorkspaceRoot"}, {"requestId", "2"}, {"rootPath", bad}};
        EXPECT_EQ(h.ask(request)["error"], "invalid_root_path") << bad.dump();
    }
    EXPECT_EQ(h.ask({{"action", "setWorkspaceRoot"}, {"requestId", "3"}})["error"], "invalid_root_path");
    // The root is kept exactly as given.
    EXPECT_EQ(h.ask({{"action", "getWorkspaceRoot"}, {"requestId", "4"}})["result"], "C:\\Work\\proj");
}

TEST(WorkspaceRoot, PickDirectoryOutcomes) {
    struct Case {
        DialogAnswer answer;
        Json expected;  // the reply less its requestId
        std::optional<std::string> rootAfter;
    };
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
        EXPECT_EQ(reply.dump(), expected.dump());
        EXPECT_EQ(h.host.state.workspaceRoot, c.rootAfter);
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
    h.post(R"({"action":"pickDirectory","requestId":"p"})");
    h.post(R"({"action":"setWorkspaceRoot","requestId":"s","rootPath":"/set"})");
    h.settle();
    EXPECT_EQ(h.host.state.workspaceRoot, "/picked");
}

TEST(WorkspaceRoot, FailedDeliveryEndsTheRequest) {
    BridgeHarness h;
    h.failDeliveries = 1;
    ::testing::internal::CaptureStderr();
    auto replies = h.send(R"({"action":"setWorkspaceRoot","requestId":"s","rootPath":"/set"})");
    ::testing::internal::GetCapturedStderr();  // ends the capture; what was logged is not the point here
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(h.host.state.workspaceRoot, "/set");
}

}  // namespace
}  // namespace quorvel::testing
