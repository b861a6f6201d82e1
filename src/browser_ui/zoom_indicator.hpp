// The page's zoom level shown for a moment after it changed: a small label at the top of the
// page ("125 %") that fades out after a second and a half.
#pragma once

#include <gtk/gtk.h>

#include "platform/glib_ptr.hpp"

namespace quorvel {

inline constexpr const char* kZoomIndicatorName = "zoom-indicator";
inline constexpr const char* kZoomLevelName = "zoom-level";

class ZoomIndicator {
public:
    ZoomIndicator();
    ~ZoomIndicator();
    ZoomIndicator(const ZoomIndicator&) = delete;
    ZoomIndicator& operator=(const ZoomIndicator&) = delete;

    // The indicator, to be placed over the page.
    GtkWidget* widget() const { return revealer_.get(); }
    void show(int percent);

private:
    static gboolean onTimeout(gpointer self);

    GlibPtr<GtkWidget> revealer_;  // held: the timer may outlive the window's own reference
    GtkWidget* label_;
    guint timer_ = 0;
};

}  // namespace quorvel
