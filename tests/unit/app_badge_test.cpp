// setAppBadge: what the page's count becomes on the desktop's badge, and what is refused.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bridge_harness.hpp"

namespace quorvel::testing {
namespace {

// Keeps what show received in call order, so that a test can tell no call (an empty list) from a
// call without a number (a list with one empty optional).
struct RecordingBadge final : AppBadge {
    void show(std::optional<std::uint64_t> count) override { shown.push_back(count); }
    std::vector<std::optional<std::uint64_t>> shown;
};

TEST(AppBadge, CountsReachTheBadgeAndAnythingElseIsRefused) {
    struct Case {
        const char* request;
        std::optional<std::optional<std::uint64_t>> shown;  // nothing: refused, the badge untouched
    };
    // The outer optional says whether the badge is called, the inner one what it gets:
    // std::nullopt leaves the outer one empty, while std::optional<std::uint64_t>() fills it with
    // an empty inner one. 9007199254740991 is 2^53 - 1, the largest integer up to which JavaScript
    // numbers are exact.
    const Case cases[] = {
        {R"({"action":"setAppBadge","requestId":"a","count":3})", std::optional<std::uint64_t>(3)},
        {R"({"action":"setAppBadge","requestId":"a","count":0})", std::optional<std::uint64_t>(0)},
        {R"({"action":"setAppBadge","requestId":"a","count":9007199254740991})",
         std::optional<std::uint64_t>(9007199254740991u)},
        {R"({"action":"setAppBadge","requestId":"a"})", std::optional<std::uint64_t>()},  // a mark
        {R"({"action":"setAppBadge","requestId":"a","count":null})", std::optional<std::uint64_t>()},
        {R"({"action":"setAppBadge","requestId":"a","count":-1})", std::nullopt},
        {R"({"action":"setAppBadge","requestId":"a","count":2.5})", std::nullopt},
        {R"({"action":"setAppBadge","requestId":"a","count":"3"})", std::nullopt},
    };
    for (const Case& c : cases) {
        BridgeHarness h;
        RecordingBadge badge;
        h.host.appBadge = &badge;
        const auto replies = h.send(c.request);
        ASSERT_EQ(replies.size(), 1u) << c.request;
        // Looks at the outer optional alone, so a missing or null count still takes the success
        // branch.
        if (c.shown) {
            EXPECT_EQ(replies[0].value("result", Json()), Json(true)) << c.request;
            EXPECT_EQ(badge.shown, (std::vector<std::optional<std::uint64_t>>{*c.shown})) << c.request;
        } else {
            EXPECT_EQ(replies[0].value("error", Json()), Json("invalid_badge")) << c.request;
            EXPECT_TRUE(badge.shown.empty()) << c.request;
        }
    }
}

TEST(AppBadge, WithoutTheDesktopsBadgeTheCallFails) {
    BridgeHarness h;
    // A count of 3 is accepted in the table above, so the error here comes from the badge that was
    // not set on the host.
    const auto replies = h.send(R"({"action":"setAppBadge","requestId":"a","count":3})");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].value("error", Json()), Json("badge_unavailable"));
}

}  // namespace
}  // namespace quorvel::testing
