/*
 * Checks how zoom levels step and round to percentages, and that a user's decisions per site last
 * in a JSON file. The steps are plain calls, driven by a table of starting levels. The file tests
 * share a fixture with a temporary folder; one UserDecisions writes and a fresh one on the same
 * path reads, so what it returns must have come through the file.
 */
#include "webview/page_zoom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "temporary_folder.hpp"
#include "webview/user_decisions.hpp"

namespace quorvel::testing {
namespace {

using namespace webview;

TEST(PageZoom, StepsInAndOut) {
    struct Case {
        double from;
        double in;
        double out;
        const char* what;
    };
    // Why closeness counts: a strict comparison would step 1.2500001 out to 1.25, a change nobody
    // sees, instead of 1.1.
    const Case cases[] = {
        {1.0, 1.1, 0.9, "100 %"},
        {0.5, 0.67, 0.5, "the lowest step stays"},
        {3.0, 3.0, 2.5, "the highest step stays"},
        {1.2, 1.25, 1.1, "between steps: to the neighbouring ones"},
        {0.67, 0.75, 0.5, "a rounded step counts as the step"},
        {1.2500001, 1.5, 1.1, "a step a little off counts as the step"},
        {0.1, 0.67, 0.5, "below the range: held to it first"},
        {9.0, 3.0, 2.5, "above the range: held to it first"},
        {std::numeric_limits<double>::quiet_NaN(), 1.1, 0.9, "not a number: 100 %"},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(zoomInStep(c.from), c.in) << c.what;
        EXPECT_DOUBLE_EQ(zoomOutStep(c.from), c.out) << c.what;
    }
    EXPECT_EQ(zoomPercent(0.67), 67);
    EXPECT_EQ(zoomPercent(1.25), 125);
    // The percentage is held to the range as well: 7.0 becomes 3.0, hence 300.
    EXPECT_EQ(zoomPercent(7.0), 300);
}

struct DecisionsFile : ::testing::Test {
    TemporaryFolder made{"quorvel-decisions"};
    std::string folder = made.text();
    // The fixture does not create "sub", so saving has to create it. Each member is built from the
    // one above, so their order matters.
    std::string path = folder + "/sub/decisions.json";
};

TEST_F(DecisionsFile, ZoomLevelsAndPermissionsSurviveAReadAndKeepTheSchemes) {
    const std::string app = "http://127.0.0.1:8765";
    {
        UserDecisions decisions(path);
        EXPECT_FALSE(decisions.zoomLevel(app));
        decisions.allowScheme(app, "mailto");
        decisions.setZoomLevel(app, 1.5);
        decisions.setZoomLevel("https://other.example", 0.75);
        decisions.setZoomLevel("https://other.example", 1.0);  // back to 100 %: forgotten
        decisions.rememberPermission(app, webview::PermissionKind::Geolocation, false);
    }
    UserDecisions again(path);
    EXPECT_EQ(again.zoomLevel(app), 1.5);
    EXPECT_FALSE(again.zoomLevel("https://other.example"));
    EXPECT_TRUE(again.allowsScheme(app, "mailto"));
    // A remembered refusal is false, distinct from nullopt, which means no answer is kept.
    EXPECT_EQ(again.permission(app, webview::PermissionKind::Geolocation), false);
    // Forgetting the permissions keeps the rest.
    again.forgetPermissions();
    // `again` is still alive here, so forgetPermissions() must have saved by itself, not on
    // destruction.
    UserDecisions forgotten(path);
    EXPECT_EQ(forgotten.permission(app, webview::PermissionKind::Geolocation), std::nullopt);
    EXPECT_EQ(forgotten.zoomLevel(app), 1.5);
    EXPECT_TRUE(forgotten.allowsScheme(app, "mailto"));
}

TEST_F(DecisionsFile, DamagedZoomEntriesAreSkipped) {
    std::filesystem::create_directories(folder + "/sub");
    std::ofstream(path) << R"({"externalSchemes":{},"zoom":{"a":"big","b":-1,"c":1.25}})";
    UserDecisions decisions(path);
    EXPECT_FALSE(decisions.zoomLevel("a"));
    EXPECT_FALSE(decisions.zoomLevel("b"));
    EXPECT_EQ(decisions.zoomLevel("c"), 1.25);
}

}  // namespace
}  // namespace quorvel::testing
