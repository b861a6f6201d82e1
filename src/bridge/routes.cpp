/*
 * Looks up the function that answers a page action in one constant table, which also supplies the
 * list of routed names, so the two cannot differ.
 */
#include "bridge/routes.hpp"

#include <array>

#include "bridge/handlers.hpp"

namespace quorvel::bridge {

namespace {

// One route for each call of the page API (page_actions.json).
struct Route {
    std::string_view action;
    Handler handler;
};

// The size must match the entries: a twelfth fails to compile, while a missing one leaves a last
// route with an empty name and a null handler.
constexpr std::array<Route, 11> kRoutes{{
    {"pickFiles", handlers::pickFiles},
    {"pickDirectory", handlers::pickDirectory},
    {"setWorkspaceRoot", handlers::setWorkspaceRoot},
    {"writeFile", handlers::writeFile},
    {"readFile", handlers::readFile},
    {"fileExists", handlers::fileExists},
    {"getWorkspaceRoot", handlers::getWorkspaceRoot},
    {"readWorkspaceSession", handlers::readWorkspaceSession},
    {"persistWorkspaceSession", handlers::persistWorkspaceSession},
    {"openExternalUrl", handlers::openExternalUrl},
    {"setAppBadge", handlers::setAppBadge},
}};

}  // namespace

Handler handlerFor(std::string_view action) {
    for (const Route& route : kRoutes) {
        // The first match wins, so a duplicate name further down would never be reached.
        if (route.action == action) return route.handler;
    }
    return nullptr;
}

std::vector<std::string_view> routedActions() {
    // The views point at string literals, so they outlive this vector.
    std::vector<std::string_view> actions;
    actions.reserve(kRoutes.size());
    for (const Route& route : kRoutes) actions.push_back(route.action);
    return actions;
}

}  // namespace quorvel::bridge
