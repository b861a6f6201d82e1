// The loop on Windows: posted work runs from the loop thread's Win32 message queue, blocking
// work on a small pool of threads of our own.
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/loop.hpp"

namespace quorvel {

namespace {

// The message that tells the loop thread there is posted work.
constexpr UINT kPostedWork = WM_APP + 1;

class Win32Loop final : public MainLoop {
public:
    Win32Loop() : thread_(::GetCurrentThreadId()) {
        // A thread has a message queue from its first call that needs one; this is it.
        MSG msg;
        ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        // Four workers: file I/O is the only blocking work, and the machine is small.
        for (int i = 0; i < 4; ++i) workers_.emplace_back([this] { work(); });
    }
    ~Win32Loop() override {
        // Lets queued work finish; completions it posts are dropped with the loop.
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        jobReady_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }
    Win32Loop(const Win32Loop&) = delete;
    Win32Loop& operator=(const Win32Loop&) = delete;

    void post(std::function<void()> fn) override {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            posted_.push_back(std::move(fn));
            // One message at a time is enough, and keeps the queue far from its quota.
            wake = !wakePending_;
            wakePending_ = true;
        }
        if (wake) ::PostThreadMessageW(thread_, kPostedWork, 0, 0);
    }

    void runBlocking(std::function<void()> work, std::function<void()> done) override {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back({std::move(work), std::move(done)});
        }
        jobReady_.notify_one();
    }

    void run() override {
        quit_ = false;
        MSG msg;
        while (!quit_ && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.hwnd == nullptr && msg.message == kPostedWork) {
                runPosted();
            } else {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
    }

    void quit() override { quit_ = true; }

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> done;
    };

    void runPosted() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(posted_);
            wakePending_ = false;
        }
        for (auto& fn : batch) fn();
    }

    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                jobReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job.work();
            post(std::move(job.done));
        }
    }

    const DWORD thread_;
    bool quit_ = false;
    std::mutex mutex_;
    std::condition_variable jobReady_;
    std::deque<std::function<void()>> posted_;
    bool wakePending_ = false;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;  // last: joined before the rest goes
};

}  // namespace

std::unique_ptr<MainLoop> makeMainLoop() { return std::make_unique<Win32Loop>(); }

}  // namespace quorvel
