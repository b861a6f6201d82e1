// Drives the bridge the way the web view does, on a hand-pumped loop, and collects the
// reply scripts it hands to evalJs.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/desktop_host_bridge.hpp"
#include "bridge/reply.hpp"
#include "platform/manual_loop.hpp"
#include "platform/scripted_services.hpp"

namespace quorvel::testing {

using bridge::Json;

// The JSON object inside a reply script; fails the test when the script has another form.
inline Json replyOf(const std::string& script) {
    const std::optional<std::string_view> payload = bridge::replyPayloadOf(script);
    EXPECT_TRUE(payload.has_value()) << script;
    if (!payload) return Json();
    return Json::parse(*payload);
}

// An absolute root in the platform's own form: "/name" on Linux, "C:/name" on Windows.
inline std::string absoluteRoot(const std::string& name) {
#ifdef _WIN32
    return "C:/" + name;
#else
    return "/" + name;
#endif
}

// The user's say, as a test scripts it: every question and every chosen folder is written
// down, and each question gets `answer` one loop turn later.
struct ScriptedConsent final : bridge::UserConsent {
    explicit ScriptedConsent(Loop& l) : loop(l) {}
    Loop& loop;
    bool answer = true;
    std::vector<std::string> asked;  // folders, and "open URI" for addresses
    std::vector<std::string> chosenFolders;
    Task<bool> mayUseFolder(std::string folder) override {
        asked.push_back(std::move(folder));
        co_await nextTurn(loop);
        co_return answer;
    }
    void folderChosen(const std::string& folder) override { chosenFolders.push_back(folder); }
    Task<bool> mayOpen(std::string uri, std::string) override {
        asked.push_back("open " + uri);
        co_await nextTurn(loop);
        co_return answer;
    }
};

struct BridgeHarness {
    ManualLoop loop;
    ScriptedFolderDialog folderDialog{loop};
    ScriptedFileDialog fileDialog{loop};
    ScriptedUrlLauncher launcher{loop};
    std::map<std::string, std::string> environment;
    bridge::DesktopHostBridge host{loop, &folderDialog, &fileDialog, &launcher,
                                   [this](const char* name) -> std::optional<std::string> {
                                       auto it = environment.find(name);
                                       if (it == environment.end()) return std::nullopt;
                                       return it->second;
                                   }};
    std::vector<std::string> scripts;
    // When set, evalJs throws instead of delivering the next N replies.
    int failDeliveries = 0;
    // Whether the requests come right after the user's key or click in the page.
    bool userActivation = false;
    // Whether the replies may carry a large text beside their JSON, as the WebKit engine's.
    bool textBeside = false;

    bridge::EvalJs evalJs() {
        return [this](std::string script) -> Task<void> {
            if (failDeliveries > 0) {
                --failDeliveries;
                throw std::runtime_error("delivery failed");
            }
            scripts.push_back(std::move(script));
            co_return;
        };
    }

    // Hands one request text to the bridge without running the loop.
    void post(std::string text) {
        spawn(bridge::handleQuorvelDesktopHostMessage(host, std::move(text), evalJs(), userActivation, textBeside));
    }
    void postValue(Json value) {
        spawn(bridge::handleQuorvelDesktopHostMessageDynamic(host, std::move(value), evalJs()));
    }
    void settle() { loop.runUntilIdle(); }

    // Sends one request, runs the loop dry, and returns the replies it produced.
    std::vector<Json> send(std::string text) {
        size_t before = scripts.size();
        post(std::move(text));
        settle();
        std::vector<Json> out;
        for (size_t i = before; i < scripts.size(); ++i) out.push_back(replyOf(scripts[i]));
        return out;
    }
    // Sends a request expected to get exactly one reply, and returns it.
    Json ask(const Json& request) {
        auto replies = send(request.dump());
        EXPECT_EQ(replies.size(), 1u) << request.dump();
        return replies.empty() ? Json() : replies.front();
    }
};

}  // namespace quorvel::testing
