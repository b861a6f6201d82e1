#include "webview/permission_kinds.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace quorvel::testing {
namespace {

using namespace webview;

// A name in the decisions file belongs to one kind: a kind of two parts is kept under its parts'
// own names, so that a part asked for alone reads the answer back, and the other way round.
TEST(PermissionKinds, EachStoredNameBelongsToOneKindOrIsAPartOfAnother) {
    std::map<std::string_view, PermissionKind> single;
    for (const PermissionKindRule& rule : kPermissionKindRules) {
        const auto names = storedNamesOf(rule.kind);
        EXPECT_EQ(isRememberedKind(rule.kind), !names.empty());
        if (names.size() == 1) {
            EXPECT_TRUE(single.emplace(names[0], rule.kind).second) << names[0] << " is kept for two kinds";
        }
    }
    for (const PermissionKindRule& rule : kPermissionKindRules) {
        const auto names = storedNamesOf(rule.kind);
        if (names.size() < 2) continue;
        std::set<std::string_view> distinct(names.begin(), names.end());
        EXPECT_EQ(distinct.size(), names.size());
        for (std::string_view part : names) EXPECT_TRUE(single.contains(part)) << part << " is no kind of its own";
    }
    EXPECT_FALSE(isRememberedKind(PermissionKind::ScreenSharing));
    EXPECT_EQ(storedNamesOf(PermissionKind::CameraAndMicrophone),
              (std::vector<std::string_view>{"camera", "microphone"}));
}

// A query is answered from what was remembered: it names one kind, a remembered one.
TEST(PermissionKinds, QueryNamesLeadBackToRememberedKinds) {
    for (const PermissionKindRule& rule : kPermissionKindRules) {
        if (rule.queryName.empty()) continue;
        EXPECT_EQ(kindOfQueryName(rule.queryName), rule.kind) << rule.queryName;
        EXPECT_TRUE(isRememberedKind(rule.kind)) << rule.queryName;
    }
    for (const char* unknown : {"", "push", "midi", "screen-wake-lock"}) {
        EXPECT_EQ(kindOfQueryName(unknown), std::nullopt) << unknown;
    }
}

// The extension notes only these (webkit/extension/page_host_protocol.hpp); a category it
// never sends would leave a frame's request asked in the top-level document's name.
TEST(PermissionKinds, FrameCategoriesAreTheOnesTheExtensionSends) {
    const std::set<std::string_view> sent{"notifications", "geolocation", "media", "clipboard"};
    std::set<std::string_view> used;
    for (const PermissionKindRule& rule : kPermissionKindRules) {
        if (rule.frameCategory.empty()) continue;
        EXPECT_TRUE(sent.contains(rule.frameCategory)) << rule.frameCategory;
        used.insert(rule.frameCategory);
    }
    EXPECT_EQ(used, sent) << "a category the extension sends that no kind waits for";
}

}  // namespace
}  // namespace quorvel::testing
