// The router answers exactly the actions of the page API's list of calls: a call added to the
// page without its route would leave its promise waiting for ever, a route without a call is
// a way in that nothing documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge/routes.hpp"

namespace quorvel::testing {
namespace {

std::vector<std::string> listedActions() {
    std::ifstream in(QUORVEL_PAGE_ACTIONS_PATH);
    const nlohmann::json list = nlohmann::json::parse(in, nullptr, false);
    std::vector<std::string> actions;
    if (!list.is_object() || !list.contains("calls")) return actions;
    for (const auto& call : list["calls"]) actions.push_back(call.value("action", ""));
    // navigator's members that the page script provides (the unread count) share actions.
    for (const auto& call : list.value("navigatorCalls", nlohmann::json::array())) {
        const std::string action = call.value("action", "");
        if (std::find(actions.begin(), actions.end(), action) == actions.end()) actions.push_back(action);
    }
    return actions;
}

TEST(PageActions, TheRouterAnswersExactlyTheListedActions) {
    const std::vector<std::string> listed = listedActions();
    ASSERT_FALSE(listed.empty()) << "cannot read " << QUORVEL_PAGE_ACTIONS_PATH;
    for (const std::string& action : listed)
        EXPECT_NE(bridge::handlerFor(action), nullptr) << action << " has no route";
    std::vector<std::string> routed;
    for (std::string_view action : bridge::routedActions()) routed.emplace_back(action);
    std::vector<std::string> calls = listed;
    std::sort(routed.begin(), routed.end());
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(routed, calls) << "routes.cpp and page_actions.json list other actions";
}

}  // namespace
}  // namespace quorvel::testing
