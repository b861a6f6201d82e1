// What a page asks the user to allow, what the program remembers of the answers, and the
// notifications a page shows once allowed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "webview/subscription.hpp"

namespace quorvel::webview {

// What a page asks the user to allow. What the program does with each kind (whether and under
// which names its answer is remembered, ...) is in the table of permission_kinds.hpp.
enum class PermissionKind {
    Notifications,
    Geolocation,
    Camera,
    Microphone,
    CameraAndMicrophone,  // remembered as its two parts
    ScreenSharing,
    ClipboardRead,
    ProtectedMedia,  // encrypted media (a DRM system)
    StorageAccess,   // a site's own cookies and storage while embedded in another site
};

// One question of a page to the user. Answered once: later answers do nothing, and a request
// released unanswered is refused.
class PermissionRequest {
public:
    virtual ~PermissionRequest() = default;
    virtual PermissionKind kind() const = 0;
    // The origin of the document that asked (a frame's own one when a frame asked), or
    // nothing when it has none (a sandboxed frame, a data: document).
    virtual std::optional<std::string> origin() const = 0;
    virtual void allow() = 0;
    virtual void deny() = 0;
};

// What the program remembers of the user's answers, for the engine to read when a page
// queries a permission's state or the engine prepares a new page.
class PermissionMemory {
public:
    virtual ~PermissionMemory() = default;
    // true: always allowed, false: always blocked, nothing: ask.
    virtual std::optional<bool> permission(const std::string& origin, PermissionKind kind) const = 0;
    // Every origin with a remembered answer for `kind`, and that answer.
    virtual std::map<std::string, bool> permissions(PermissionKind kind) const = 0;
    // Whether the user let `origin` open windows and start downloads without a click of theirs
    // ("Always allow for this site" on the notice of one held back).
    virtual bool allowsUnaskedStarts(const std::string& origin) const = 0;
};

// A notification a page shows (new Notification(...) once allowed).
class PageNotification {
public:
    virtual ~PageNotification() = default;
    // Distinct for every notification of the process.
    virtual uint64_t id() const = 0;
    virtual std::string title() const = 0;
    virtual std::string body() const = 0;
    // The user clicked it: the page hears its click event.
    virtual void clicked() = 0;
    // The page closed it (or replaced it by one with the same tag).
    virtual Subscription onClosed(std::function<void()> listener) = 0;
};

}  // namespace quorvel::webview
