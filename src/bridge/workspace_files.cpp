// Reading, writing and testing text files inside the workspace.
#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include "bridge/file_replace.hpp"
#include "bridge/handlers.hpp"
#include "bridge/reply.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace quorvel::bridge::handlers {

namespace {

// The whole file as UTF-8 text, or nothing when no file is there. Throws when it cannot be
// read or is not valid UTF-8 (a NUL byte is a valid character here).
std::optional<std::string> readTextFile(const std::string& path) {
    std::optional<std::string> text = readRegularFile(path);
    if (text && !isUtf8(*text)) throw std::runtime_error(path + " is not UTF-8 text");
    return text;
}

// The demangled type name of the exception being handled.
std::string currentExceptionTypeName() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return "unknown";
    int status = 0;
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type->name();
    std::free(readable);
    return name;
}

// What follows "write_failed:": the system's error number when the failure carries one,
// else its message; for a failure that is not a system one, its type name. Call it inside
// a catch block.
std::string writeFailureDetail() {
    try {
        throw;
    } catch (const std::system_error& e) {
        if (e.code().value() != 0) return std::to_string(e.code().value());
        return e.what();
    } catch (...) {
        return currentExceptionTypeName();
    }
}

// Reads the file on a worker, which writes the text straight into the reply script, so the
// UI thread only passes it on and the text is never copied.
Task<void> readAndReply(const RequestContext& request, std::string file) {
    auto read = [file = std::move(file), id = request.id] {
        ReplyFields fields;
        if (std::optional<std::string> text = readTextFile(file)) fields.result = std::move(*text);
        return replyScript(id, fields);
    };
    std::string script = co_await onWorker(request.bridge.loop, std::move(read));
    co_await request.send(std::move(script));
}

// `text` is the request's own content: the request outlives its handler and nothing changes
// it, so the worker may read it where it is.
Task<void> writeAndReply(const RequestContext& request, std::string file, std::string_view text) {
    auto write = [file = std::move(file), text] {
        createParentFolders(file);
        replaceFileContent(file, text);
    };
    co_await onWorker(request.bridge.loop, std::move(write));
    co_await request.result(true);
}

}  // namespace

Task<void> readFile(const RequestContext& request) {
    const Json* path = request.member("path");
    if (!path || !path->is_string()) {
        co_await request.error("invalid_read_payload");
        co_return;
    }
    std::optional<std::string> target = resolveRelativePath(request.bridge.state, path->get_ref<const std::string&>());
    if (!target) {
        co_await request.error("workspace_root_missing");
        co_return;
    }
    co_await request.guard(readAndReply(request, std::move(*target)), "read_failed");
}

Task<void> writeFile(const RequestContext& request) {
    const Json* path = request.member("path");
    const Json* content = request.member("content");
    if (!path || !path->is_string() || !content || !content->is_string()) {
        co_await request.error("invalid_write_payload");
        co_return;
    }
    std::optional<std::string_view> rootOverride;
    if (const Json* root = request.member("root"); root && root->is_string()) {
        rootOverride = root->get_ref<const std::string&>();
    }
    std::optional<std::string> target =
        resolveRelativePath(request.bridge.state, path->get_ref<const std::string&>(), rootOverride);
    if (!target) {
        co_await request.error("workspace_root_missing");
        co_return;
    }
    auto failure = [] { return "write_failed:" + writeFailureDetail(); };
    co_await request.guard(writeAndReply(request, std::move(*target), content->get_ref<const std::string&>()), failure);
}

Task<void> fileExists(const RequestContext& request) {
    const Json* path = request.member("path");
    if (!path || !path->is_string()) {
        co_await request.error("invalid_exists_payload");
        co_return;
    }
    std::optional<std::string> target = resolveRelativePath(request.bridge.state, path->get_ref<const std::string&>());
    bool exists = false;
    if (target) {
        // A path the system refuses to test (a name too long, a NUL character, a folder the
        // program may not search) leads to no file the page could reach: false.
        auto test = [file = std::move(*target)] {
            try {
                return isRegularFile(file);
            } catch (const std::system_error&) {
                return false;
            }
        };
        exists = co_await onWorker(request.bridge.loop, std::move(test));
    }
    co_await request.result(exists);
}

}  // namespace quorvel::bridge::handlers
