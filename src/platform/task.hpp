// A small lazy coroutine task, the one asynchronous building block of the program.
//
// Task<T> does nothing until it is awaited (or started with spawn()); awaiting it runs it
// until its first suspension and resumes the awaiting coroutine when it finishes, by
// symmetric transfer, so long chains do not grow the stack. Everything runs on the UI loop;
// operations that complete elsewhere (worker threads, GLib callbacks) resume their waiter on
// the loop (see loop.hpp and Deferred below).
#pragma once

#include <coroutine>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quorvel {

template <typename T = void>
class Task;

namespace detail {

struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) const noexcept {
        auto next = h.promise().continuation;
        return next ? next : std::noop_coroutine();
    }
    void await_resume() const noexcept {}
};

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <typename U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() const noexcept {}
    void take() const {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) noexcept : handle_(h) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool valid() const noexcept { return static_cast<bool>(handle_); }

    auto operator co_await() && noexcept {
        struct Awaiter {
            Handle h;
            bool await_ready() const noexcept { return !h || h.done(); }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> waiter) noexcept {
                h.promise().continuation = waiter;
                return h;
            }
            T await_resume() { return h.promise().take(); }
        };
        return Awaiter{handle_};
    }

private:
    void reset() noexcept {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

namespace detail {
template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// The frame of a started-and-forgotten task: runs eagerly, frees itself at the end.
struct Detached {
    struct promise_type {
        Detached get_return_object() const noexcept { return {}; }
        std::suspend_never initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); }
    };
};

void reportUnhandled(const std::exception_ptr& error) noexcept;
}  // namespace detail

// Starts a task without waiting for it. An exception that escapes the task is reported
// once on stderr as an unhandled asynchronous error and goes no further. `done`, when
// given, runs after the task has finished either way.
inline void spawn(Task<void> task, std::function<void()> done = {}) {
    [](Task<void> t, std::function<void()> onDone) -> detail::Detached {
        try {
            co_await std::move(t);
        } catch (...) {
            detail::reportUnhandled(std::current_exception());
        }
        if (onDone) onDone();
    }(std::move(task), std::move(done));
}

// A one-shot result that a callback-style operation fills in later; awaiting it suspends
// until then. Settle it on the loop thread only.
template <typename T>
class Deferred {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        bool settled = false;
        std::coroutine_handle<> waiter;
    };

public:
    Deferred() : state_(std::make_shared<State>()) {}

    void resolve(T v) const {
        if (state_->settled) return;
        state_->value.emplace(std::move(v));
        finish();
    }
    void reject(const std::exception_ptr& e) const {
        if (state_->settled) return;
        state_->error = e;
        finish();
    }
    bool settled() const { return state_->settled; }

    auto operator co_await() const noexcept {
        struct Awaiter {
            std::shared_ptr<State> s;
            bool await_ready() const noexcept { return s->settled; }
            void await_suspend(std::coroutine_handle<> h) noexcept { s->waiter = h; }
            T await_resume() {
                if (s->error) std::rethrow_exception(s->error);
                return std::move(*s->value);
            }
        };
        return Awaiter{state_};
    }

private:
    void finish() const {
        state_->settled = true;
        if (auto w = std::exchange(state_->waiter, {})) w.resume();
    }
    std::shared_ptr<State> state_;
};

struct Unit {};

}  // namespace quorvel
