// A short message at the bottom of a window's page that goes away by itself, for what the
// user asked for and did not happen (nothing on the desktop opens a link, a file or a folder),
// or what a page was stopped from doing. Screen readers hear it as an alert. A plain message
// takes no clicks; one with buttons takes the clicks on it, and stays longer so that the user
// can reach them.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/services.hpp"

namespace quorvel {

inline constexpr guint kWindowNoticeMilliseconds = 6000;
inline constexpr guint kWindowNoticeWithButtonsMilliseconds = 15000;
inline constexpr const char* kWindowNoticeName = "window-notice";  // the message's label

// Gives `window` a place for notices over its page, in `overlay` (which shows the page).
void attachWindowNotice(GtkWindow* window, GtkOverlay* overlay);

// Shows `text` in the window's notice place, in place of any message shown; false when the
// window has none (the message then goes to the log only).
bool showWindowNotice(GtkWindow* window, const std::string& text);

// A button of a notice: what it says, its widget's name, and what a click does (the notice
// goes too).
struct NoticeButton {
    std::string label;
    const char* name;
    std::function<void()> clicked;
};
bool showWindowNotice(GtkWindow* window, const std::string& text, std::vector<NoticeButton> buttons);

// A launcher that says in a window when an address it was given could not be opened,
// naming the address (a file's path for a file:// address); what it reports back is the
// inner launcher's. `window` finds the window to say it in at that moment (null: none).
std::unique_ptr<UrlLauncher> announceLaunchFailures(std::unique_ptr<UrlLauncher> inner,
                                                    std::function<GtkWindow*()> window);

}  // namespace quorvel
