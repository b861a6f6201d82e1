// What a window shows when its page cannot be shown, and the way back from it.
//
// The card: a black scrim at 55 % over the whole page that takes every pointer event, and
// centred on it a box at most 420 px wide holding a card:
//
//   quorvel                      (title large, centred)
//   12 px
//   <why the page failed>        (body medium)
//   8 px
//   <the address that failed>    (label small, selectable)
//   16 px
//   [          Retry          ]  (filled button, full width)
//   8 px
//   Trying again in 8 s          (label small; only while trying again on its own)
//
// The card has a 24 px margin inside the box and 24 px of padding round the column.
//
// PageFailureOverlay puts that card over any window's page and brings the page back: Retry
// starts the page again at once; a failure that may heal by itself (a server or network that
// is away) is tried again on a growing interval and as soon as the network comes back, with
// the card left in place until the page is there.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "webview/page_failure.hpp"

namespace quorvel {

inline constexpr int kErrorOverlayMaxWidth = 420;

// Widget names, for tests and for finding the parts from outside.
inline constexpr const char* kFailureMessageName = "failure-message";
inline constexpr const char* kFailureAddressName = "failure-address";
inline constexpr const char* kFailureRetryName = "failure-retry";

// The parts of a built card. `root` is the widget to place over the page (it expands in both
// directions); the others are inside it and owned by it.
struct ErrorOverlay {
    GtkWidget* root;  // the scrim
    GtkWidget* box;   // the centred box, at most kErrorOverlayMaxWidth wide
    GtkWidget* card;
    GtkWidget* column;
    GtkWidget* message;  // why the page failed
    GtkWidget* address;  // the address that failed
    GtkWidget* retry;
    GtkWidget* status;  // when the next attempt is; hidden unless one is planned
};

// `onRetry` runs on every press of Retry; it lives as long as the button.
ErrorOverlay buildErrorOverlay(const std::string& error, const std::string& address, std::function<void()> onRetry);

// The first attempt on its own comes this long after a failure; each further one waits twice
// as long as the one before, up to the longest wait.
inline constexpr int kFirstAttemptSeconds = 2;
inline constexpr int kLongestWaitSeconds = 60;

class PageFailureOverlay {
public:
    // Starts the page again at `address` (the address that failed): the web view is replaced
    // by a new one. Called for Retry, with the card already gone, and for attempts on the
    // overlay's own, with the card left in place.
    using StartAgain = std::function<void(const std::string& address)>;

    // Shows the card over the page `host` holds, as its topmost layer, while a failure is shown.
    PageFailureOverlay(GtkOverlay* host, StartAgain startAgain);
    ~PageFailureOverlay();
    PageFailureOverlay(const PageFailureOverlay&) = delete;
    PageFailureOverlay& operator=(const PageFailureOverlay&) = delete;

    // Shows `failure`, in place of any shown before. The card takes the keyboard: Retry has
    // the focus, Tab stays on the card, Enter and Space press Retry.
    void show(const webview::PageFailure& failure);
    // The page is there (a navigation completed): the card goes and no attempt is planned.
    void clear();
    // What Retry does: the card goes at once and the page starts again at the failed address.
    void retry();

    const std::optional<webview::PageFailure>& failure() const;
    // The card's parts while it shows (root is null otherwise).
    const ErrorOverlay& parts() const;
    // Seconds until the next attempt on its own, if one is planned.
    std::optional<int> secondsToNextAttempt() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quorvel
