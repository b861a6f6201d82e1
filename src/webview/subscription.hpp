// How a listener hears an event of the engine or of a page: it adds itself to the event's
// ListenerList and stays until the Subscription it got back is cancelled or destroyed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace quorvel::webview {

// Keeps an event listener registered until cancelled or destroyed.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto fn = std::exchange(cancel_, {})) fn();
    }

private:
    std::function<void()> cancel_;
};

// The listeners of one event, each registered until its Subscription is cancelled. A
// subscription that outlives the list cancels nothing.
template <typename... Args>
class ListenerList {
public:
    Subscription add(std::function<void(Args...)> listener) {
        const int id = next_++;
        items_.emplace(id, std::move(listener));
        return Subscription([this, id, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) items_.erase(id);
        });
    }
    void emit(const Args&... args) const {
        // A copy: a listener may subscribe or cancel while it runs.
        auto items = items_;
        for (auto& [id, fn] : items) fn(args...);
    }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }

private:
    std::map<int, std::function<void(Args...)>> items_;
    int next_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvel::webview
