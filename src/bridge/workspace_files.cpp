// Reading, writing and testing text files inside the workspace.
#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include "bridge/handlers.hpp"
#include "bridge/reply.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace quorvel::bridge::handlers {

namespace {

// The whole file as UTF-8 text, or nothing when no file is there. Throws when it cannot be
// read or is not valid UTF-8 (a NUL byte is a valid character here).
std::optional<std::string> readTextFile(const PathBeneath& path) {
    std::optional<std::string> text = readRegularFileBeneath(path);
    if (text && !isUtf8(*text)) throw std::runtime_error(path.relative + " is not UTF-8 text");
    return text;
}

// A path whose file lies through a link out of the workspace folder is answered as a path
// that leaves it by its name ("..", an absolute path): the page cannot tell the two apart.
constexpr const char* kRefusedPath = "workspace_root_missing";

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

// "write_failed:" followed by the system's error number when the failure carries one, else
// its message; for a failure that is not a system one, its type name; a path that leads out
// of the workspace folder is refused. Call it inside a catch block.
std::string writeFailureCode() {
    try {
        throw;
    } catch (const OutsideFolderError&) {
        return kRefusedPath;
    } catch (const std::system_error& e) {
        if (e.code().value() != 0) return "write_failed:" + std::to_string(e.code().value());
        return std::string("write_failed:") + e.what();
    } catch (...) {
        return "write_failed:" + currentExceptionTypeName();
    }
}

// Reads the file on a worker, which also writes the reply, so the UI thread only passes it
// on: the text beside the reply's JSON where the engine takes it so, else inside it.
Task<void> readAndReply(const RequestContext& request, PathBeneath file) {
    auto read = [file = std::move(file), id = request.id, beside = request.textBeside] {
        ReplyFields fields;
        std::optional<std::string> text = readTextFile(file);
        if (text && beside) return resultWithTextBeside(id, *text);
        if (text) fields.result = std::move(*text);
        return replyScript(id, fields);
    };
    std::string script = co_await onWorker(request.bridge.loop, std::move(read));
    co_await request.send(std::move(script));
}

// `text` is the request's own content: the request outlives its handler and nothing changes
// it, so the worker may read it where it is.
Task<void> writeAndReply(const RequestContext& request, PathBeneath file, std::string_view text) {
    auto write = [file = std::move(file), text] { writeFileBeneath(file, text); };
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
    std::optional<PathBeneath> target = resolveBeneath(request.bridge.state, path->get_ref<const std::string&>());
    if (!target) {
        co_await request.error(kRefusedPath);
        co_return;
    }
    auto failure = []() -> std::string {
        try {
            throw;
        } catch (const OutsideFolderError&) {
            return kRefusedPath;
        } catch (...) {
            return "read_failed";
        }
    };
    co_await request.guard(readAndReply(request, std::move(*target)), failure);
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
    // A root of the write's own is a folder the page names, as a workspace root is.
    if (rootOverride && !rootOverride->empty() &&
        !co_await mayUseNamedRoot(request.bridge, std::string(*rootOverride))) {
        co_await request.error("invalid_root_path");
        co_return;
    }
    std::optional<PathBeneath> target =
        resolveBeneath(request.bridge.state, path->get_ref<const std::string&>(), rootOverride);
    if (!target) {
        co_await request.error(kRefusedPath);
        co_return;
    }
    co_await request.guard(writeAndReply(request, std::move(*target), content->get_ref<const std::string&>()),
                           writeFailureCode);
}

Task<void> fileExists(const RequestContext& request) {
    const Json* path = request.member("path");
    if (!path || !path->is_string()) {
        co_await request.error("invalid_exists_payload");
        co_return;
    }
    std::optional<PathBeneath> target = resolveBeneath(request.bridge.state, path->get_ref<const std::string&>());
    bool exists = false;
    if (target) {
        // A path the system refuses to test (a name too long, a NUL character, a folder the
        // program may not search) or that leads out of the workspace folder leads to no file
        // the page could reach: false.
        auto test = [file = std::move(*target)] {
            try {
                return isRegularFileBeneath(file);
            } catch (const std::system_error&) {
                return false;
            } catch (const OutsideFolderError&) {
                return false;
            }
        };
        exists = co_await onWorker(request.bridge.loop, std::move(test));
    }
    co_await request.result(exists);
}

}  // namespace quorvel::bridge::handlers
