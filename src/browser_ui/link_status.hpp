// The address of the link under the pointer, in a small label at the bottom corner of the
// page, as a browser's status bubble: it shows after the pointer has rested on a link for a
// moment (a pointer passing over links shows nothing), follows the pointer from link to link
// at once, and goes when the pointer leaves the link or the window. It moves to the other
// corner while the pointer is over its own. Screen readers hear it as a status.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/glib_ptr.hpp"

namespace quorvel {

inline constexpr const char* kLinkStatusName = "link-status";
// How long the pointer rests on a link before its address shows.
inline constexpr guint kLinkStatusDelayMs = 300;

class LinkStatus {
public:
    // Lays the label over `overlay` (hidden), and hides it when the pointer leaves it.
    explicit LinkStatus(GtkOverlay* overlay);
    ~LinkStatus();
    LinkStatus(const LinkStatus&) = delete;
    LinkStatus& operator=(const LinkStatus&) = delete;

    // The pointer is over the link to `url`, or over no link (empty).
    void hover(const std::string& url);

private:
    static gboolean onDelay(gpointer data);
    static void onMotion(GtkEventControllerMotion*, double x, double y, gpointer data);
    static void onLeave(GtkEventControllerMotion*, gpointer data);
    static void onEnter(GtkEventControllerMotion*, double x, double y, gpointer data);
    void show();
    void hide();

    GtkOverlay* overlay_;  // not owned: the window holds it
    // Held as well as the overlay holds them: the window lets go of this after its children.
    GlibPtr<GtkWidget> label_;
    GlibPtr<GtkEventController> motion_;
    std::string url_;  // the link under the pointer, shown or about to be
    guint timer_ = 0;
};

}  // namespace quorvel
