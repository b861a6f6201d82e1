// Named method channels inside the process: the native side calls into the program by
// channel name and method name, and waits for the answer.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/task.hpp"

namespace quorvel {

struct MethodCall {
    std::string method;
};

// What a handler answers: success with an optional encoded result, or "not implemented".
struct MethodReply {
    bool implemented = true;
    std::optional<std::string> result;

    static MethodReply none() { return {}; }
    static MethodReply notImplemented() { return {false, std::nullopt}; }
};

using MethodHandler = std::function<Task<MethodReply>(MethodCall)>;

class MethodChannelRegistry {
public:
    // Registers (or replaces) the handler of a channel.
    void setHandler(const std::string& channel, MethodHandler handler) { handlers_[channel] = std::move(handler); }
    bool hasHandler(const std::string& channel) const { return handlers_.contains(channel); }
    size_t handlerCount() const { return handlers_.size(); }

    // Calls a method; a channel without a handler answers "not implemented".
    Task<MethodReply> invoke(std::string channel, MethodCall call) {
        auto it = handlers_.find(channel);
        if (it == handlers_.end()) co_return MethodReply::notImplemented();
        // A copy: the handler may be replaced while the call is suspended.
        MethodHandler handler = it->second;
        co_return co_await handler(std::move(call));
    }

private:
    std::map<std::string, MethodHandler> handlers_;
};

}  // namespace quorvel
