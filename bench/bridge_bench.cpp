// The bridge without an engine: one request text in, one reply script out, on a
// hand-pumped loop (file work runs on the loop thread, so worker hand-offs are not timed).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/desktop_host_bridge.hpp"
#include "platform/manual_loop.hpp"
#include "platform/scripted_services.hpp"

using namespace quorvel;

namespace {

// Order of declaration matters: the dialogs, the launcher and the host are built on `loop`, and
// the host is handed pointers to the three above it. `evalJs` captures `this`, so a copied or
// moved Bench would go on counting into the one it came from.
struct Bench {
    ManualLoop loop;
    ScriptedFolderDialog folders{loop};
    ScriptedFileDialog files{loop};
    ScriptedUrlLauncher launcher{loop};
    bridge::DesktopHostBridge host{loop, &folders, &files, &launcher};
    size_t replyBytes = 0;
    size_t replies = 0;
    // Takes the place of the web view: it counts each reply script and finishes at once, and
    // DoNotOptimize keeps the script's text from being optimised away.
    bridge::EvalJs evalJs = [this](std::string script) -> Task<void> {
        replyBytes += script.size();
        ++replies;
        benchmark::DoNotOptimize(script.data());
        co_return;
    };

    // Pumps the loop until it is idle, so the reply has been counted when this returns and one
    // timed iteration covers one whole request.
    void run(const std::string& request) {
        spawn(bridge::handleQuorvelDesktopHostMessage(host, request, evalJs));
        loop.runUntilIdle();
    }
};

std::string scratchDir() {
    // The initialiser runs once, so every benchmark in the process shares one folder. mkdtemp
    // writes the final name into its argument, hence the writable array.
    static std::string dir = [] {
        char pattern[] = "/tmp/quorvel-bench-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return std::string(pattern);
    }();
    return dir;
}

// Text with newlines, quotes and backslashes, so the reply's JSON escaping does real work.
std::string sampleText(size_t size) {
    const std::string line = "line with \"quotes\", a back\\slash and\ttabs: \xc3\xa9t\xc3\xa9 42\n";
    std::string out;
    out.reserve(size + line.size());
    while (out.size() < size) out += line;
    // The cut may split the two-byte é (C3 A9). The loop drops trailing continuation bytes and the
    // check after it drops a lead byte: text ending in C3 loses one byte, text ending in a whole
    // C3 A9 loses both. The result is valid UTF-8, at most two bytes short of `size`.
    out.resize(size);
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    return out;
}

void BM_GetWorkspaceRoot(benchmark::State& state) {
    Bench b;
    b.host.state.workspaceRoot = "/home/ann/projects/quorvel";
    const std::string request = R"({"action":"getWorkspaceRoot","requestId":"d_k2j3h4g5f6_1765800000000"})";
    for (auto _ : state) b.run(request);
    // One reply is due per iteration; a different count marks the run as failed, so that requests
    // left unanswered don't pass for fast ones.
    if (b.replies != static_cast<size_t>(state.iterations())) state.SkipWithError("missing replies");
}
BENCHMARK(BM_GetWorkspaceRoot);

void BM_FileExists(benchmark::State& state) {
    Bench b;
    b.host.state.workspaceRoot = scratchDir();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // timing starts.
    std::ofstream(scratchDir() + "/exists.txt") << "x";
    const std::string request =
        R"({"action":"fileExists","requestId":"d_k2j3h4g5f6_1765800000000","path":"exists.txt"})";
    for (auto _ : state) b.run(request);
    if (b.replies != static_cast<size_t>(state.iterations())) state.SkipWithError("missing replies");
}
BENCHMARK(BM_FileExists);

void BM_ReadFile(benchmark::State& state) {
    Bench b;
    b.host.state.workspaceRoot = scratchDir();
    const auto size = static_cast<size_t>(state.range(0));
    // The size is part of the name, so the 1 MiB and 10 MiB runs read different files.
    const std::string name = "read-" + std::to_string(size) + ".txt";
    std::ofstream(scratchDir() + "/" + name, std::ios::binary) << sampleText(size);
    const std::string request = R"({"action":"readFile","requestId":"r1","path":")" + name + "\"}";
    for (auto _ : state) b.run(request);
    if (b.replies != static_cast<size_t>(state.iterations())) state.SkipWithError("missing replies");
    state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
}
BENCHMARK(BM_ReadFile)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

void BM_PickFiles8MiB(benchmark::State& state) {
    Bench b;
    const std::string path = scratchDir() + "/picked.bin";
    {
        // The block frees this buffer before the timed loop.
        std::string bytes(8 << 20, '\0');
        // Keeps bits 24 to 31 of the product, giving varied bytes that are the same on every run:
        // i = 1 gives 9E, i = 2 gives 3C.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    const std::string request = R"({"action":"pickFiles","requestId":"p1","accept":null})";
    for (auto _ : state) {
        // Every request needs its own scripted answer, queued before it runs.
        b.files.answers.push_back(DialogAnswer::path(path));
        b.run(request);
    }
    if (b.replies != static_cast<size_t>(state.iterations())) state.SkipWithError("missing replies");
    state.SetBytesProcessed(static_cast<int64_t>(8 << 20) * state.iterations());
}
BENCHMARK(BM_PickFiles8MiB)->Unit(benchmark::kMillisecond);

// Encoding text for a reply: escaping and the UTF-8 check in one pass.
void BM_JsonStringText(benchmark::State& state) {
    const std::string text = sampleText(static_cast<size_t>(state.range(0)));
    std::string out;
    for (auto _ : state) {
        // appendJsonString adds to what is there, so without this the output would grow with each
        // iteration.
        out.clear();
        bridge::appendJsonString(out, text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_JsonStringText)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// A hostile page may send one object with very many members; parsing must stay linear.
void BM_ParseWideObject(benchmark::State& state) {
    std::string text = "{";
    for (int64_t i = 0; i < state.range(0); ++i)
        text += "\"member" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Overwrites the last comma, which needs at least one member: two give
    // {"member0":0,"member1":1}.
    text.back() = '}';
    for (auto _ : state) benchmark::DoNotOptimize(bridge::parseJson(text));
    state.SetComplexityN(state.range(0));
}
// With the default multiplier of 8 the sizes are 1024, 8192, 65536 and 262144; Complexity() fits
// the growth curve across them.
BENCHMARK(BM_ParseWideObject)->Range(1 << 10, 1 << 18)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
