#include "platform/task.hpp"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace quorvel::detail {

void reportUnhandled(const std::exception_ptr& error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unhandled asynchronous error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "unhandled asynchronous error: unknown exception\n");
    }
    std::fflush(stderr);
}

}  // namespace quorvel::detail
