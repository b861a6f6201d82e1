// Picking one document or image and handing it to the page in Base64, with its name and
// media type.
#include <array>
#include <stdexcept>

#include "bridge/handlers.hpp"
#include "bridge/media_type.hpp"
#include "bridge/picked_file.hpp"
#include "bridge/reply.hpp"
#include "platform/facilities.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace quorvel::bridge {

namespace {

constexpr std::array<const char*, 8> kAcceptedExtensions{"pdf", "txt", "md", "jpg", "jpeg", "png", "webp", "gif"};

}  // namespace

FileFilter pickerFileFilter() {
    FileFilter filter;
    filter.label = "Files (";
    for (size_t i = 0; i < kAcceptedExtensions.size(); ++i) {
        if (i > 0) filter.label += ',';
        filter.label += "*.";
        filter.label += kAcceptedExtensions[i];
        filter.extensions.emplace_back(kAcceptedExtensions[i]);
    }
    filter.label += ')';
    return filter;
}

std::string pickedFileName(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (isUtf8WithoutNul(name)) return name;
    return displayFileName(name);
}

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends the Base64 text of `data` to `out`. Its alphabet needs no JSON escaping, so a
// reply can take it as it is.
void appendBase64(std::string& out, std::string_view data) {
    const size_t start = out.size();
    out.resize(start + (data.size() + 2) / 3 * 4);
    char* o = out.data() + start;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const auto* whole = p + data.size() / 3 * 3;
    for (; p < whole; p += 3) {
        const unsigned v = (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
        o[0] = kBase64Alphabet[v >> 18];
        o[1] = kBase64Alphabet[(v >> 12) & 63];
        o[2] = kBase64Alphabet[(v >> 6) & 63];
        o[3] = kBase64Alphabet[v & 63];
        o += 4;
    }
    const size_t rest = data.size() % 3;
    if (rest > 0) {
        const unsigned v = (unsigned{p[0]} << 16) | (rest == 2 ? unsigned{p[1]} << 8 : 0u);
        o[0] = kBase64Alphabet[v >> 18];
        o[1] = kBase64Alphabet[(v >> 12) & 63];
        o[2] = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
}

}  // namespace

std::string base64Encode(std::string_view data) {
    std::string out;
    appendBase64(out, data);
    return out;
}

std::optional<std::string> readAtMost(const std::string& path, size_t limit) {
    // One byte more than the limit tells a file that is too large without reading it all.
    std::string content = readFileUpTo(path, limit + 1);
    if (content.size() > limit) return std::nullopt;
    return content;
}

namespace {
std::string pickedMediaType(const std::string& name, std::string_view content) {
    std::optional<std::string> mime = lookupMediaType(name, content.substr(0, kMediaHeaderSize));
    return mime ? std::move(*mime) : std::string("application/octet-stream");
}
}  // namespace

Json pickedFileObject(std::string_view path, std::string_view content) {
    std::string name = pickedFileName(path);
    std::string mime = pickedMediaType(name, content);
    Json file = Json::object();
    file["name"] = std::move(name);
    file["mime"] = std::move(mime);
    file["base64"] = base64Encode(content);
    return file;
}

namespace handlers {

namespace {

// What the worker hands back: the whole reply script, unless the file is too large.
struct Prepared {
    bool tooLarge = false;
    std::string script;
};

// Reads the file and writes the reply with its name, type and Base64 text straight into
// the script, which is all the UI thread then passes on.
Prepared prepare(const std::string& path, const std::string& requestId, bool textBeside) {
    Prepared out;
    std::optional<std::string> content = readAtMost(path, kMaxPickedFileSize);
    if (!content) {
        out.tooLarge = true;
        return out;
    }
    const std::string name = pickedFileName(path);
    const std::string mime = pickedMediaType(name, *content);
    const size_t size = name.size() + mime.size() + (content->size() + 2) / 3 * 4 + 64;
    if (textBeside) {
        std::string members = "\"name\":";
        appendJsonString(members, name);
        members += ",\"mime\":";
        appendJsonString(members, mime);
        out.script =
            fileWithTextBeside(requestId, members, size, [&](std::string& script) { appendBase64(script, *content); });
        return out;
    }
    out.script = replyScriptWithFile(requestId, size, [&](std::string& script) {
        script += "{\"name\":";
        appendJsonString(script, name);
        script += ",\"mime\":";
        appendJsonString(script, mime);
        script += ",\"base64\":\"";
        appendBase64(script, *content);
        script += "\"}";
    });
    return out;
}

// Shows the file dialog and, when a file was chosen, prepares its reply on a worker:
// reading, the type lookup and the encoding all stay off the UI thread.
Task<void> chooseAndPrepare(const RequestContext& request, std::optional<Prepared>& prepared) {
    DesktopHostBridge& bridge = request.bridge;
    if (!bridge.fileDialog) throw std::runtime_error("no file dialog is available");
    FileFilter filter = pickerFileFilter();
    std::optional<std::string> chosen = co_await bridge.fileDialog->chooseFile(std::move(filter));
    if (chosen && !chosen->empty()) {
        prepared = co_await onWorker(bridge.loop, [path = *chosen, id = request.id, beside = request.textBeside] {
            return prepare(path, id, beside);
        });
    }
}

// The error code of a file dialog or a file read that failed; call it inside a catch block.
std::string filePickingFailure() {
    try {
        throw;
    } catch (const PlatformError& e) {
        return "file_picker_platform_" + e.code();
    } catch (...) {
        return "file_picker_failed";
    }
}

}  // namespace

Task<void> pickFiles(const RequestContext& request) {
    const DialogTurn turn(request.bridge.state);
    if (!turn.taken()) {
        co_await request.cancelled();
        co_return;
    }
    // Only the dialog and the preparation are guarded: a failed delivery ends the request.
    std::optional<Prepared> prepared;
    if (!co_await request.guard(chooseAndPrepare(request, prepared), filePickingFailure)) co_return;
    if (!prepared) {
        co_await request.cancelled();
    } else if (prepared->tooLarge) {
        co_await request.error("file_too_large_for_desktop_shell_8mb");
    } else {
        co_await request.send(std::move(prepared->script));
    }
}

}  // namespace handlers
}  // namespace quorvel::bridge
