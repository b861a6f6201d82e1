// The rules of each kind of permission a page asks for, in one table: the names its answer is
// kept under, which frames' notes it waits for, and the name navigator.permissions queries it
// by. The decisions store, the prompts and the engine's glue all read it; the words the user
// sees stay with the prompts.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "webview/page_permissions.hpp"

namespace quorvel::webview {

struct PermissionKindRule {
    PermissionKind kind;
    // The names the answer is kept under in the decisions file, one per part (camera and
    // microphone together are kept as their two parts, so each alone reads it back); empty
    // strings are unused places. None at all: asked every time.
    std::array<std::string_view, 2> storedNames;
    // What a frame other than the top-level one says it is about to ask for ("media" for any
    // camera, microphone or screen), as the web process extension sends it; empty for the
    // kinds no frame notes.
    std::string_view frameCategory;
    // The name a page queries the state by (navigator.permissions.query), for the kinds whose
    // state the program answers from the remembered answers; empty for the others.
    std::string_view queryName;
};

// In the order of PermissionKind: the table is indexed by it.
inline constexpr std::array<PermissionKindRule, 9> kPermissionKindRules{{
    {PermissionKind::Notifications, {"notifications"}, "notifications", "notifications"},
    {PermissionKind::Geolocation, {"geolocation"}, "geolocation", "geolocation"},
    {PermissionKind::Camera, {"camera"}, "media", "camera"},
    {PermissionKind::Microphone, {"microphone"}, "media", "microphone"},
    {PermissionKind::CameraAndMicrophone, {"camera", "microphone"}, "media", {}},
    // Browsers ask every time: a remembered yes would let a site watch the screen at will.
    {PermissionKind::ScreenSharing, {}, "media", {}},
    {PermissionKind::ClipboardRead, {"clipboard-read"}, "clipboard", "clipboard-read"},
    {PermissionKind::ProtectedMedia, {"protected-media"}, {}, {}},
    {PermissionKind::StorageAccess, {"storage-access"}, {}, {}},
}};

const PermissionKindRule& permissionKindRule(PermissionKind kind);

// The names `kind`'s answer is kept under; none for a kind asked every time.
std::vector<std::string_view> storedNamesOf(PermissionKind kind);

// Whether an answer of `kind` is remembered for the asking origin.
bool isRememberedKind(PermissionKind kind);

// The kind a permission state query names, for the kinds the program answers queries of.
std::optional<PermissionKind> kindOfQueryName(std::string_view name);

}  // namespace quorvel::webview
