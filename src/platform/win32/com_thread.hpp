// Running a blocking shell call away from the loop: on a thread started for that one call,
// in a single-threaded COM apartment of the thread's own, handing back only its result.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/loop.hpp"
#include "platform/task.hpp"

namespace quorvel::win32 {

// Runs `fn` on a new thread inside its own single-threaded apartment and completes on the
// loop with what `fn` returned, or rethrows there what it threw. The loop keeps running
// meanwhile. The loop must outlive the call.
template <typename T>
Task<T> onComThread(Loop& loop, std::function<T()> fn) {
    Deferred<T> answer;
    std::thread([&loop, fn = std::move(fn), answer] {
        std::optional<T> value;
        std::exception_ptr error;
        const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        try {
            if (FAILED(init)) throw std::runtime_error("cannot set up COM on the dialog's thread");
            value.emplace(fn());
        } catch (...) {
            error = std::current_exception();
        }
        if (SUCCEEDED(init)) ::CoUninitialize();
        // Settled on the loop thread, where the waiting request lives.
        loop.post([answer, value = std::move(value), error]() mutable {
            if (error) {
                answer.reject(error);
            } else {
                answer.resolve(std::move(*value));
            }
        });
    }).detach();
    co_return co_await answer;
}

}  // namespace quorvel::win32
