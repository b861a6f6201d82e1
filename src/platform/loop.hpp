// The UI event loop as the rest of the program sees it, and the hop to a worker thread for
// blocking work.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/task.hpp"

namespace quorvel {

class Loop {
public:
    virtual ~Loop() = default;
    // Runs `fn` on the loop thread on a later turn. May be called from any thread.
    virtual void post(std::function<void()> fn) = 0;
    // Runs `work` away from the loop thread (or, in a hand-pumped loop, on a later turn),
    // then `done` on the loop thread.
    virtual void runBlocking(std::function<void()> work, std::function<void()> done) = 0;
};

// Awaitable: runs `fn` on a worker and resumes the awaiting coroutine on the loop with its
// value, or rethrows what it threw there.
template <typename Fn>
auto onWorker(Loop& loop, Fn fn) {
    using R = std::invoke_result_t<Fn&>;
    using Stored = std::conditional_t<std::is_void_v<R>, Unit, R>;
    struct Awaiter {
        Loop& loop;
        Fn fn;
        std::optional<Stored> value;
        std::exception_ptr error;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            loop.runBlocking(
                [this] {
                    try {
                        if constexpr (std::is_void_v<R>) {
                            fn();
                            value.emplace();
                        } else {
                            value.emplace(fn());
                        }
                    } catch (...) {
                        error = std::current_exception();
                    }
                },
                [h] { h.resume(); });
        }
        R await_resume() {
            if (error) std::rethrow_exception(error);
            if constexpr (!std::is_void_v<R>) return std::move(*value);
        }
    };
    return Awaiter{loop, std::move(fn), std::nullopt, nullptr};
}

// Awaitable: suspends until the loop's next turn.
inline auto nextTurn(Loop& loop) {
    struct Awaiter {
        Loop& loop;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            loop.post([h] { h.resume(); });
        }
        void await_resume() const noexcept {}
    };
    return Awaiter{loop};
}

// A loop that the thread which made it runs until it is told to stop.
class MainLoop : public Loop {
public:
    // Runs posted work and completions until quit() is called.
    virtual void run() = 0;
    // Makes run() return once the current turn is over. Call it on the loop thread.
    virtual void quit() = 0;
};

// The GLib main context of the calling thread, with a small pool of worker threads.
std::unique_ptr<Loop> makeGlibLoop();

// The platform's loop for the calling thread, with a small pool of worker threads: the
// GLib one on Linux, the thread's Win32 message queue on Windows.
std::unique_ptr<MainLoop> makeMainLoop();

}  // namespace quorvel
