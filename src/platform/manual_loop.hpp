// A loop that its owner pumps by hand: posted work runs in order, one item per turn, and
// "blocking" work runs on the loop thread itself, so every interleaving is reproducible.
// Tests, the fuzzer and benchmarks use it.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "platform/loop.hpp"

namespace quorvel {

class ManualLoop final : public Loop {
public:
    void post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    // The work runs one turn later and its completion one turn after that, as if a worker
    // had taken it.
    void runBlocking(std::function<void()> work, std::function<void()> done) override {
        post([this, work = std::move(work), done = std::move(done)]() mutable {
            work();
            post(std::move(done));
        });
    }

    // Runs one queued item; false when the queue was empty.
    bool runOne() {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return false;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        fn();
        return true;
    }
    // Runs until nothing is left; returns how many items ran.
    size_t runUntilIdle() {
        size_t n = 0;
        while (runOne()) ++n;
        return n;
    }
    bool idle() {
        std::lock_guard lock(mutex_);
        return queue_.empty();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace quorvel
