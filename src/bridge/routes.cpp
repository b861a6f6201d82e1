/*
 * Finds the handler for an action name by scanning a constant table of function pointers.
 */
#include "bridge/routes.hpp"

#include <array>

#include "bridge/handlers.hpp"

namespace quorvel::bridge {

namespace {

struct Route {
    std::string_view action;
    Handler handler;
};

// The array size must grow with the rows: extra rows fail to compile, while missing ones become
// empty actions with null handlers.
constexpr std::array<Route, 10> kRoutes{{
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
}};

}  // namespace

Handler handlerFor(std::string_view action) {
    // The first equal name wins, so a duplicate row further down would never be reached.
    for (const Route& route : kRoutes) {
        if (route.action == action) return route.handler;
    }
    return nullptr;
}

}  // namespace quorvel::bridge
