#include "bridge/external_url.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bridge_harness.hpp"

namespace quorvel::testing {
namespace {

TEST(ExternalUrl, WhatIsLaunched) {
    struct Case {
        Json url;
        std::optional<std::string> launched;
    };
    // A usable address is a string with a scheme, once blanks around it are removed. Any scheme
    // will do, so "localhost:3000" passes with "localhost" read as the scheme, while "example.com"
    // has none and fails. Values that are not strings give nullopt and must not throw.
    const Case cases[] = {
        {" \t https://example.com/a?b=1 \n", "https://example.com/a?b=1"},
        {"\xC2\xA0\vhttps://example.com/\xE3\x80\x80\xEF\xBB\xBF", "https://example.com/"},  // Unicode blanks
        {"mailto:ann@example.com", "mailto:ann@example.com"},
        {"quorvel-test:hello", "quorvel-test:hello"},
        {"localhost:3000", "localhost:3000"},  // a scheme, however odd
        // The parsed form is launched: the scheme lower-cased, stray blanks escaped...
        {"HTTPS://example.com/a b", "https://example.com/a%20b"},
        // ...while escapes already there are kept as written.
        {"https://example.com/a%2Fb?q=1%26x=2#f%20g", "https://example.com/a%2Fb?q=1%26x=2#f%20g"},
        {"https://example.com/%00", "https://example.com/%00"},
        // Not usable.
        {"example.com", std::nullopt},
        {"//example.com/path", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {":no-scheme", std::nullopt},
        {"http://[::1", std::nullopt},
        // A ';' in the host part leaves a host with a path that has no text form.
        {" https://;example.org/ ", std::nullopt},
        {"http://example.com;jsessionid=1", std::nullopt},
        {"https://a;b/c", std::nullopt},
        {42, std::nullopt},
        {Json::object({{"href", "https://example.com"}}), std::nullopt},
        {Json::array({"https://example.com"}), std::nullopt},
        {nullptr, std::nullopt},
        {true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(bridge::launchableUri(c.url), c.launched) << c.url.dump();
}

TEST(ExternalUrl, Replies) {
    using O = ScriptedUrlLauncher::Outcome;
    struct Case {
        Json url;
        O outcome;
        Json expected;  // the reply less its requestId
        size_t launches;
    };
    // The invalid addresses are paired with a launcher that would succeed, so "invalid_url" can
    // come just from the address check, and zero launches show that the launcher was not asked. A
    // refusal and a failure of the launcher give the page the same error.
    const Case cases[] = {
        {"  https://example.com  ", O::Opened, {{"cancelled", false}, {"result", true}}, 1},
        {"https://example.com", O::Refused, {{"cancelled", false}, {"error", "launch_failed"}}, 1},
        {"https://example.com", O::Fail, {{"cancelled", false}, {"error", "launch_failed"}}, 1},
        {"example.com", O::Opened, {{"cancelled", false}, {"error", "invalid_url"}}, 0},
        {"", O::Opened, {{"cancelled", false}, {"error", "invalid_url"}}, 0},
        {7, O::Opened, {{"cancelled", false}, {"error", "invalid_url"}}, 0},
    };
    for (const auto& c : cases) {
        BridgeHarness h;
        h.launcher.outcomes = {c.outcome};
        Json reply = h.ask({{"action", "openExternalUrl"}, {"requestId", "u"}, {"url", c.url}});
        Json expected{{"requestId", "u"}};
        // Merges the case's fields into the common part, so a case lists just what differs from
        // one reply to the next.
        expected.update(c.expected);
        EXPECT_EQ(reply.dump(), expected.dump()) << c.url.dump();
        EXPECT_EQ(h.launcher.launched.size(), c.launches) << c.url.dump();
    }

    BridgeHarness missing;
    EXPECT_EQ(missing.ask({{"action", "openExternalUrl"}, {"requestId", "m"}})["error"], "invalid_url");
    // The address in the next request is valid, which leaves the absent launcher as the cause of
    // the error.
    missing.host.urlLauncher = nullptr;
    EXPECT_EQ(missing.ask({{"action", "openExternalUrl"}, {"requestId", "n"}, {"url", "https://a"}})["error"],
              "launch_failed");
}

TEST(ExternalUrl, FailedDeliveryGetsOneMoreReply) {
    BridgeHarness h;
    // The first reply is lost, so the one that arrives is the second. It reports "launch_failed"
    // because the failed delivery is handled like a failed launch.
    h.failDeliveries = 1;
    auto replies = h.send(R"({"action":"openExternalUrl","requestId":"u","url":"https://example.com"})");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["error"], "launch_failed");

    // When that one fails too, the request ends there (reported, not retried again).
    BridgeHarness twice;
    twice.failDeliveries = 2;
    ::testing::internal::CaptureStderr();
    // Standard error is captured around this call because the second failure leaves the request's
    // task as an unhandled error, which is written there instead of being sent to the page.
    EXPECT_TRUE(twice.send(R"({"action":"openExternalUrl","requestId":"u","url":"https://example.com"})").empty());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("unhandled asynchronous error"), std::string::npos);
}

// What a page may hand to other programs: web and mail addresses go right after the user's key
// or click; any other scheme, a local file, and a web address the page asks for on its own,
// only after the question a followed link gets; a program, a script or a launcher never,
// whatever the user would answer.
TEST(ExternalUrl, OnlyWhatTheUserWouldOpenIsHandedOver) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() /
                            ("quorvel-launch-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(folder);
    auto fileUri = [&](const std::string& name) {
        std::ofstream(folder / name) << "#!/bin/sh\n";
        std::string path = (folder / name).generic_string();
        return "file://" + std::string(path.front() == '/' ? "" : "/") + path;
    };
    struct Case {
        std::string url;
        bool clicked;  // the request came right after the user's key or click
        bool userSays;
        bool launched;
        bool asked;
    };
    std::vector<Case> cases{
        {"https://example.com/", true, false, true, false},  {"mailto:ann@example.com", true, false, true, false},
        {"https://example.com/", false, false, false, true}, {"https://example.com/", false, true, true, true},
        {"quorvel-test:hello", true, true, true, true},      {"quorvel-test:hello", true, false, false, true},
        {fileUri("notes.txt"), true, true, true, true},      {fileUri("notes.txt"), true, false, false, true},
    };
    for (const char* program : {"run.sh", "x.desktop", "SETUP.EXE", "a.bat", "b.ps1", "c.py", "Link.lnk", "d.jar"})
        cases.push_back({fileUri(program), true, true, false, false});
#ifndef _WIN32
    const std::string plainProgram = fileUri("tool");
    fs::permissions(folder / "tool", fs::perms::owner_exec, fs::perm_options::add);
    cases.push_back({plainProgram, true, true, false, false});
#endif
    for (const Case& c : cases) {
        BridgeHarness h;
        h.userActivation = c.clicked;
        ScriptedConsent consent(h.loop);
        consent.answer = c.userSays;
        h.host.consent = &consent;
        const Json reply = h.ask({{"action", "openExternalUrl"}, {"requestId", "u"}, {"url", c.url}});
        EXPECT_EQ(reply.contains("result"), c.launched) << c.url << " " << reply.dump();
        if (!c.launched) EXPECT_EQ(reply["error"], "launch_failed") << c.url;
        EXPECT_EQ(h.launcher.launched.size(), c.launched ? 1u : 0u) << c.url;
        EXPECT_EQ(consent.asked.size(), c.asked ? 1u : 0u) << c.url;
    }
    fs::remove_all(folder);
}

// However fast the page asks, a handful of launches go in any ten seconds; the rest fail at
// once without reaching the desktop.
TEST(ExternalUrl, LaunchesAreLimitedInRate) {
    BridgeHarness h;
    auto now = std::chrono::steady_clock::time_point{};
    h.host.clock = [&now] { return now; };
    auto open = [&h] {
        return h.ask({{"action", "openExternalUrl"}, {"requestId", "u"}, {"url", "https://example.com/"}})
            .contains("result");
    };
    int opened = 0;
    for (int i = 0; i < 1000; ++i) opened += open() ? 1 : 0;
    EXPECT_EQ(opened, 5);
    EXPECT_EQ(h.launcher.launched.size(), 5u);
    now += std::chrono::seconds(9);
    EXPECT_FALSE(open());
    now += std::chrono::seconds(1);
    EXPECT_TRUE(open());
}

}  // namespace
}  // namespace quorvel::testing
