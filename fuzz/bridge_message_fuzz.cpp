// Feeds arbitrary bytes to the bridge as one page message, with scripted dialogs and
// launcher, and checks what comes back: at most one delivered reply, every reply script a
// call of the page's resolver with one JSON object, never both `error` and `result`, and
// always the request's own `requestId`.
//
// File requests act on a scratch folder: a `root` member is pointed there and HOME is
// scripted to it, so no input can write elsewhere.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/desktop_host_bridge.hpp"
#include "bridge/reply.hpp"
#include "platform/manual_loop.hpp"
#include "platform/scripted_services.hpp"

using namespace quorvel;
using bridge::Json;

namespace {

std::string scratch;

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.substr(0, 2000).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/quorvel-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    scratch = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
    std::ofstream(scratch + "/picked.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "fuzz";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte scripts the desktop: dialog outcomes, launcher outcome, failed delivery.
    uint8_t knobs = size > 0 ? data[0] : 0;
    std::string text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);

    // Keep file writes inside the scratch folder.
    Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        bool changed = false;
        for (auto it = parsed.begin(); it != parsed.end(); ++it) {
            if ((it.key() == "root" || it.key() == "rootPath") && it->is_string()) {
                *it = scratch;
                changed = true;
            }
        }
        if (changed) text = parsed.dump();
    }

    ManualLoop loop;
    ScriptedFolderDialog folders(loop);
    ScriptedFileDialog files(loop);
    ScriptedUrlLauncher launcher(loop);
    const DialogAnswer answers[] = {DialogAnswer::path(scratch), DialogAnswer::cancel(), DialogAnswer::fail(),
                                    DialogAnswer::failCoded("5")};
    folders.answers.push_back(answers[knobs & 3]);
    DialogAnswer fileAnswer = answers[(knobs >> 2) & 3];
    if (fileAnswer.kind == DialogAnswer::Kind::Path) fileAnswer.value = scratch + "/picked.png";
    files.answers.push_back(fileAnswer);
    launcher.outcomes = {static_cast<ScriptedUrlLauncher::Outcome>(((knobs >> 4) & 3) % 3)};

    bridge::DesktopHostBridge host{loop, &folders, &files, &launcher,
                                   [](const char* name) -> std::optional<std::string> {
                                       if (std::string(name) == "HOME") return scratch;
                                       return std::nullopt;
                                   }};
    int failDeliveries = (knobs & 0x40) ? 1 : 0;
    std::vector<std::string> delivered;
    bridge::EvalJs evalJs = [&](std::string script) -> Task<void> {
        if (failDeliveries > 0) {
            --failDeliveries;
            throw std::runtime_error("delivery failed");
        }
        delivered.push_back(std::move(script));
        co_return;
    };

    std::string original = text;
    spawn(bridge::handleQuorvelDesktopHostMessage(host, std::move(text), evalJs));
    loop.runUntilIdle();

    if (delivered.size() > 1) fail("more than one reply", original);
    if (delivered.empty()) return 0;
    const std::string& script = delivered[0];
    const std::optional<std::string_view> payload = bridge::replyPayloadOf(script);
    if (!payload) fail("reply script has the wrong frame", script);
    Json reply = Json::parse(*payload, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) fail("reply is not a JSON object", script);
    if (reply.contains("error") && reply.contains("result")) fail("reply has error and result", script);
    Json request = Json::parse(original, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("requestId") ||
        reply["requestId"] != request["requestId"])
        fail("reply's requestId is not the request's", original + "\n" + script);
    return 0;
}
