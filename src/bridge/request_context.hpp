// One request as its handler sees it: the bridge, the request's members, its id and the way
// back to the page. Handlers answer through it, once on every path they complete.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "bridge/bridge_state.hpp"
#include "bridge/json_text.hpp"
#include "platform/task.hpp"

namespace quorvel::bridge {

// A member of a JSON object, or nullptr when it is absent.
const Json* memberOf(const Json& object, std::string_view name);

// Names the error a request is answered with when a failure escapes its work. It is called
// inside the catch block, so it may rethrow to look at the failure; a failure it lets
// through goes on unanswered.
using FailureCode = std::function<std::string()>;

struct RequestContext {
    DesktopHostBridge& bridge;
    const Json& body;  // the request object; it outlives the handler and nothing changes it
    std::string id;
    EvalJs evalJs;
    // The user pressed a key or a button in the page a moment before it asked.
    bool userActivation = false;
    // The engine takes a reply's large text beside its JSON (reply.hpp, textBesideOf): a
    // file's text and a picked file's Base64 text are sent that way.
    bool textBeside = false;

    const Json* member(std::string_view name) const { return memberOf(body, name); }

    // The answers. Each builds its script at once and returns the delivery, so none of the
    // caller's temporaries is kept in a coroutine frame (GCC 12 mishandles braced
    // temporaries inside co_await expressions).
    Task<void> result(const Json& value) const;
    Task<void> error(const std::string& code) const;
    Task<void> cancelled() const;
    // A reply script built ahead for this request's id, off the UI thread: a file's text
    // (replyScript) or a picked file (replyScriptWithFile).
    Task<void> send(std::string script) const;

    // Runs `work`. When a failure escapes it, answers with the code `failureCode` names and
    // completes with false; true when the work completed. Answers sent from inside `work`
    // are guarded too, so an answer whose delivery fails is followed by the error reply.
    Task<bool> guard(Task<void> work, FailureCode failureCode) const;
    // The same with one code for every failure.
    Task<bool> guard(Task<void> work, std::string failureCode) const;
};

}  // namespace quorvel::bridge
