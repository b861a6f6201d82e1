/*
 * Turns an exception that escaped a spawned task into one logged warning, rethrowing it because an
 * exception_ptr shows its type only to a catch.
 */
#include "platform/task.hpp"

#include <exception>
#include <stdexcept>
#include <string>

#include "platform/facilities.hpp"

namespace quorvel::detail {

void reportUnhandled(const std::exception_ptr& error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        logWarning(std::string("unhandled asynchronous error: ") + e.what());
    } catch (...) {
        logWarning("unhandled asynchronous error: unknown exception");
    }
}

}  // namespace quorvel::detail
