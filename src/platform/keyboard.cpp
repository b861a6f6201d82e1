/*
 * Turns raw presses and releases into Down, Repeat and Up events by means of a set of held keys,
 * and separately offers events to handlers until one accepts.
 */
#include "platform/keyboard.hpp"

#include <algorithm>

namespace quorvel {

std::optional<KeyEvent> HeldKeyTracker::press(LogicalKey key) {
    bool fresh = held_.insert(key).second;
    return KeyEvent{fresh ? KeyEventKind::Down : KeyEventKind::Repeat, key};
}

std::optional<KeyEvent> HeldKeyTracker::release(LogicalKey key) {
    if (held_.erase(key) == 0) return std::nullopt;
    return KeyEvent{KeyEventKind::Up, key};
}

void HeldKeyTracker::syncModifiers(const ModifierState& state) {
    auto sync = [this](bool down, LogicalKey left, LogicalKey right) {
        if (!down) {
            held_.erase(left);
            held_.erase(right);
        } else if (!held_.contains(left) && !held_.contains(right)) {
            // The side is unknown here: if it was really the right key, its release finds nothing
            // held and yields no Up, and the left stays held until a sync reports the modifier up.
            held_.insert(left);
        }
    };
    sync(state.control, keys::kControlLeft, keys::kControlRight);
    sync(state.shift, keys::kShiftLeft, keys::kShiftRight);
    sync(state.alt, keys::kAltLeft, keys::kAltRight);
    sync(state.meta, keys::kMetaLeft, keys::kMetaRight);
}

int HardwareKeyboard::addHandler(Handler handler) {
    int token = nextToken_++;
    handlers_.emplace_back(token, std::move(handler));
    return token;
}

void HardwareKeyboard::removeHandler(int token) {
    std::erase_if(handlers_, [token](const auto& entry) { return entry.first == token; });
}

bool HardwareKeyboard::dispatch(const KeyEvent& event) {
    // A copy, so a handler may add or remove handlers while it runs.
    auto handlers = handlers_;
    // A handler removed during this round may still be called in it; one added waits for the next
    // event.
    for (auto& [token, handler] : handlers) {
        if (handler(event)) return true;
    }
    return false;
}

}  // namespace quorvel
