// Find in page: a search bar over the top right of the page, Material style,
//
//   ( text to find______  3 matches  [^] [v] [x] )
//
// that searches as the user types (the engine marks every match and selects one), counts the
// matches, moves to the next match on Enter and to the previous one on Shift+Enter (the
// arrows and F3 / Shift+F3 do the same), and on Escape or the close button takes the marks
// away and gives the keyboard back to the page.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "webview/page.hpp"

namespace quorvel {

inline constexpr const char* kFindBarName = "find-bar";
inline constexpr const char* kFindEntryName = "find-entry";
inline constexpr const char* kFindCountName = "find-count";

class FindBar {
public:
    // `currentView` gives the view to search (null when there is none yet).
    explicit FindBar(std::function<webview::Page*()> currentView);
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    // The bar (a GtkSearchBar, floating); whoever places it owns it.
    GtkWidget* widget() const { return bar_; }
    bool isOpen() const;
    // Shows the bar with the focus in its field and the field's text selected; a bar that
    // was closed searches that text again.
    void open();
    // Hides the bar, takes the marks away and gives the focus back to the page.
    void close();
    // The next (or previous) match; opens the bar first when it is closed.
    void step(bool backwards);

private:
    static void onSearchChanged(GtkSearchEntry* entry, gpointer self);
    static void onActivate(GtkSearchEntry* entry, gpointer self);
    static void onModeChanged(GtkSearchBar* bar, GParamSpec*, gpointer self);
    void search(bool backwards);
    void showCount(unsigned matches);

    std::function<webview::Page*()> currentView_;
    GtkWidget* bar_;
    GtkWidget* entry_;
    GtkWidget* count_;
    webview::Subscription matches_;
};

}  // namespace quorvel
