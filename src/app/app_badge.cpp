/*
 * Sends the page's count to the launcher entry, and gives it as a title prefix only while no dock
 * listens.
 */
#include "app/app_badge.hpp"

namespace quorvel {

AppBadgeDisplay::AppBadgeDisplay(GDBusConnection* bus, std::string desktopEntry, std::function<void()> retitle)
    : retitle_(std::move(retitle)),
      entry_(std::make_unique<gtk::UnityLauncherEntry>(bus, std::move(desktopEntry), [this](bool) {
          // Set before this can run: retitle_ is declared, so built, ahead of entry_.
          if (retitle_) retitle_();
      })) {}

void AppBadgeDisplay::show(std::optional<std::uint64_t> count) {
    // count_ starts at 0, so a first show(0) publishes nothing.
    if (count == count_) return;
    count_ = count;
    entry_->publish(count);
    if (retitle_) retitle_();
}

std::string AppBadgeDisplay::titlePrefix() const {
    if (entry_->dockListens()) return {};
    if (!count_) return "\u2022 ";
    if (*count_ == 0) return {};
    return "(" + std::to_string(*count_) + ") ";
}

}  // namespace quorvel
