#include "bridge/request_context.hpp"

#include <optional>
#include <utility>

#include "bridge/reply.hpp"

namespace quorvel::bridge {

const Json* memberOf(const Json& object, std::string_view name) {
    // ordered_json looks members up by a linear scan; requests have a handful of members.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == name) return &*it;
    }
    return nullptr;
}

Task<void> RequestContext::result(const Json& value) const {
    ReplyFields fields;
    fields.result = value;
    return evalJs(replyScript(id, fields));
}

Task<void> RequestContext::error(const std::string& code) const {
    ReplyFields fields;
    fields.error = code;
    return evalJs(replyScript(id, fields));
}

Task<void> RequestContext::cancelled() const {
    ReplyFields fields;
    fields.cancelled = true;
    return evalJs(replyScript(id, fields));
}

Task<void> RequestContext::send(std::string script) const { return evalJs(std::move(script)); }

Task<bool> RequestContext::guard(Task<void> work, FailureCode failureCode) const {
    // The error reply waits until the catch block is left: a coroutine cannot suspend in one.
    std::optional<std::string> failure;
    try {
        co_await std::move(work);
    } catch (...) {
        failure = failureCode();
    }
    if (!failure) co_return true;
    co_await error(*failure);
    co_return false;
}

Task<bool> RequestContext::guard(Task<void> work, std::string failureCode) const {
    return guard(std::move(work), [code = std::move(failureCode)] { return code; });
}

}  // namespace quorvel::bridge
