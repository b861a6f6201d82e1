// The page's count of waiting items (navigator.setAppBadge) where the user sees it: on the
// program's icon where a dock shows launcher counts, in the main window's title ("(3) Inbox")
// where none does.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/unity_launcher_entry.hpp"
#include "platform/services.hpp"

namespace quorvel {

class AppBadgeDisplay final : public AppBadge {
public:
    // `retitle` is called whenever titlePrefix() changes.
    AppBadgeDisplay(GDBusConnection* bus, std::string desktopEntry, std::function<void()> retitle);

    void show(std::optional<std::uint64_t> count) override;
    // What the main window's title starts with: "(3) ", "• " for a mark, "" without a count or
    // where a dock shows it.
    std::string titlePrefix() const;

private:
    std::optional<std::uint64_t> count_{0};
    std::function<void()> retitle_;
    std::unique_ptr<gtk::UnityLauncherEntry> entry_;
};

}  // namespace quorvel
