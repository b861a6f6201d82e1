/*
 * Answers what the program does with a kind of permission by reading one constexpr table, either
 * by the kind or by the name a page queries. The lookup by kind uses the enum's value as the
 * index, and the compile-time checks hold that index to the right row. Whether a kind is
 * remembered is not a flag of its own: it follows from the row having a stored name.
 */
#include "webview/permission_kinds.hpp"

#include <cstddef>

namespace quorvel::webview {

namespace {

constexpr bool tableFollowsTheEnum() {
    for (std::size_t i = 0; i < kPermissionKindRules.size(); ++i) {
        if (static_cast<std::size_t>(kPermissionKindRules[i].kind) != i) return false;
    }
    return true;
}
static_assert(tableFollowsTheEnum(), "kPermissionKindRules lists the kinds in the enum's order");

// A kind added to the enum without a row fails to build here (-Wswitch) or above.
constexpr bool hasRow(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::Notifications:
        case PermissionKind::Geolocation:
        case PermissionKind::Camera:
        case PermissionKind::Microphone:
        case PermissionKind::CameraAndMicrophone:
        case PermissionKind::ScreenSharing:
        case PermissionKind::ClipboardRead:
        case PermissionKind::ProtectedMedia:
        case PermissionKind::StorageAccess: return static_cast<std::size_t>(kind) < kPermissionKindRules.size();
    }
    return false;
}
static_assert(hasRow(PermissionKind::StorageAccess), "the last kind has a row");

}  // namespace

const PermissionKindRule& permissionKindRule(PermissionKind kind) {
    return kPermissionKindRules.at(static_cast<std::size_t>(kind));
}

std::vector<std::string_view> storedNamesOf(PermissionKind kind) {
    std::vector<std::string_view> names;
    for (std::string_view name : permissionKindRule(kind).storedNames) {
        // A row has two places for names: Camera fills one and gives one name, CameraAndMicrophone
        // gives two, ScreenSharing none.
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

bool isRememberedKind(PermissionKind kind) { return !storedNamesOf(kind).empty(); }

std::optional<PermissionKind> kindOfQueryName(std::string_view name) {
    // Rows that answer no query hold an empty name, so without this an empty `name` would match
    // CameraAndMicrophone.
    if (name.empty()) return std::nullopt;
    for (const PermissionKindRule& rule : kPermissionKindRules) {
        if (rule.queryName == name) return rule.kind;
    }
    return std::nullopt;
}

}  // namespace quorvel::webview
