// The hardware keyboard as the program sees it: every key event (down, repeat, up) goes to
// the registered handlers, together with the set of logical keys held down at that moment.
// Toolkit code (platform/gtk) feeds it; the logic here knows nothing of any toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace quorvel {

// Logical keys: a printable key is its lower-case Unicode code point (the letter r is 0x72
// whatever the Shift state); the modifiers, left and right apart, and the keys the program
// acts on that have no character have fixed ids of their own; any other key gets an id above
// the Unicode range.
using LogicalKey = uint64_t;
namespace keys {
inline constexpr LogicalKey kLetterR = 0x72;
inline constexpr LogicalKey kControlLeft = 0x200000100;
inline constexpr LogicalKey kControlRight = 0x200000101;
inline constexpr LogicalKey kShiftLeft = 0x200000102;
inline constexpr LogicalKey kShiftRight = 0x200000103;
inline constexpr LogicalKey kAltLeft = 0x200000104;
inline constexpr LogicalKey kAltRight = 0x200000105;
inline constexpr LogicalKey kMetaLeft = 0x200000106;
inline constexpr LogicalKey kMetaRight = 0x200000107;
inline constexpr LogicalKey kF5 = 0x200000205;
}  // namespace keys

enum class KeyEventKind { Down, Repeat, Up };

struct KeyEvent {
    KeyEventKind kind;
    LogicalKey key;
};

// Modifier groups whose state the toolkit reports with every event. Used to mend the held
// set when a release was never seen (the window lost focus while the key was down).
struct ModifierState {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

// The keys held down, built from raw presses and releases. A press of a key already held
// is an auto-repeat; a release of a key not held is dropped.
class HeldKeyTracker {
public:
    // Turns a raw press or release into the event to dispatch, updating the held set.
    // Nothing when the release was of a key not held.
    std::optional<KeyEvent> press(LogicalKey key);
    std::optional<KeyEvent> release(LogicalKey key);
    // Before an event: forget held modifiers the toolkit says are up, and take in those it
    // says are down that were never seen pressed (as their left key).
    void syncModifiers(const ModifierState& state);
    // Forgets everything (focus moved to another window).
    void clear() { held_.clear(); }
    const std::set<LogicalKey>& held() const { return held_; }

private:
    std::set<LogicalKey> held_;
};

// The key event source. Handlers run in registration order until one handles the event.
class HardwareKeyboard {
public:
    using Handler = std::function<bool(const KeyEvent&)>;
    // Returns a token for removeHandler.
    int addHandler(Handler handler);
    void removeHandler(int token);
    // Gives the event to the handlers; true when one of them handled it.
    bool dispatch(const KeyEvent& event);

    HeldKeyTracker& tracker() { return tracker_; }
    const std::set<LogicalKey>& logicalKeysPressed() const { return tracker_.held(); }

private:
    HeldKeyTracker tracker_;
    std::vector<std::pair<int, Handler>> handlers_;
    int nextToken_ = 1;
};

}  // namespace quorvel
