// quorvel-bridge: the desktop bridge without a window. Reads one request text per line on
// standard input, handles it with the real file system and environment, and prints every
// reply script on its own line. Dialog and launcher answers come from the command line.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/desktop_host_bridge.hpp"
#include "platform/facilities.hpp"
#include "platform/loop.hpp"
#include "platform/scripted_services.hpp"

using namespace quorvel;

namespace {

constexpr const char* kHelp = R"(Usage: quorvel-bridge [OPTION]...
Runs desktop API requests through the bridge without a window.

Reads one JSON request per line on standard input and prints the script of every reply on
its own line on standard output. Files are read and written for real; HOME (or USERPROFILE)
decides where the workspace session is stored. Exits 0 at the end of input, once every
request has been handled.

  --concurrent               hand each line to the bridge as soon as it is read and print
                             replies in the order they are delivered (default: one request
                             at a time, replies in input order)
  --pick-directory PATH      the next folder dialog chooses PATH
  --pick-directory-cancel    the next folder dialog is cancelled
  --pick-directory-fail[=CODE]
                             the next folder dialog fails (with a platform CODE if given)
  --pick-file PATH           the next file dialog chooses PATH
  --pick-file-cancel         the next file dialog is cancelled
  --pick-file-fail[=CODE]    the next file dialog fails (with a platform CODE if given)
  --launch-result true|false|fail
                             how the next launch ends (default true); the last one given
                             stays for every later launch
  --help                     show this help

Dialog answers are used in order, one per dialog shown; a dialog with no answer left is
cancelled. Every launch is printed on standard error as "launch <address>".

Example:
  printf '%s\n' '{"action":"setWorkspaceRoot","requestId":"a","rootPath":"/tmp"}' \
                '{"action":"getWorkspaceRoot","requestId":"b"}' | quorvel-bridge
)";

// Hands the request lines to the bridge: each one as it comes with --concurrent, else one at
// a time, the next once the one before is done. Lives on the loop thread.
struct Driver {
    MainLoop& loop;
    bridge::DesktopHostBridge& host;
    bool concurrent = false;
    bool endOfInput = false;
    int running = 0;
    int exitCode = 0;
    std::deque<std::string> waiting;

    void onLine(std::string line) {
        waiting.push_back(std::move(line));
        startNext();
    }
    void onEnd(bool failed) {
        if (failed) exitCode = 1;
        endOfInput = true;
        finishIfDone();
    }

private:
    void startNext() {
        while (!waiting.empty() && (concurrent || running == 0)) {
            std::string text = std::move(waiting.front());
            waiting.pop_front();
            bridge::EvalJs evalJs = [](std::string script) -> Task<void> {
                script += '\n';
                std::fwrite(script.data(), 1, script.size(), stdout);
                std::fflush(stdout);
                co_return;
            };
            ++running;
            // The next one starts on a later turn, so requests that end at once do not nest.
            spawn(bridge::handleQuorvelDesktopHostMessage(host, std::move(text), std::move(evalJs)), [this] {
                --running;
                loop.post([this] {
                    startNext();
                    finishIfDone();
                });
            });
        }
    }
    void finishIfDone() {
        if (endOfInput && running == 0 && waiting.empty()) loop.quit();
    }
};

// Reads what standard input has, up to `size` bytes, waiting until there is something: the
// number of bytes read, 0 at its end, negative when it cannot be read.
long readInput(char* buffer, size_t size) {
#ifdef _WIN32
    return _read(0, buffer, static_cast<unsigned>(size));
#else
    ssize_t n = 0;
    do {
        n = ::read(0, buffer, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
#endif
}

// Reads standard input on a thread of its own and posts every line (without its "\n", or
// "\r\n") to the driver, then its end. A read that fails ends the input as its end does.
void readLines(Driver& driver) {
    auto post = [&driver](std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        driver.loop.post([&driver, line = std::move(line)]() mutable { driver.onLine(std::move(line)); });
    };
    std::string pending;
    std::vector<char> buffer(size_t{64} * 1024);
    long n = 0;
    while ((n = readInput(buffer.data(), buffer.size())) > 0) {
        const size_t start = pending.size();
        pending.append(buffer.data(), static_cast<size_t>(n));
        size_t from = 0;
        for (size_t nl = pending.find('\n', start); nl != std::string::npos; nl = pending.find('\n', from)) {
            post(pending.substr(from, nl - from));
            from = nl + 1;
        }
        pending.erase(0, from);
    }
    if (n < 0) std::fprintf(stderr, "quorvel-bridge: cannot read standard input: %s\n", std::strerror(errno));
    if (!pending.empty()) post(std::move(pending));
    driver.loop.post([&driver, failed = n < 0] { driver.onEnd(failed); });
}

bool parseLaunchResult(std::string_view v, ScriptedUrlLauncher::Outcome& out) {
    using O = ScriptedUrlLauncher::Outcome;
    if (v == "true")
        out = O::Opened;
    else if (v == "false")
        out = O::Refused;
    else if (v == "fail")
        out = O::Fail;
    else
        return false;
    return true;
}

int usage(const std::string& message) {
    std::fprintf(stderr, "quorvel-bridge: %s\nTry 'quorvel-bridge --help'.\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Requests and replies are UTF-8 bytes with "\n" line ends, never text the C library
    // translates.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const std::vector<std::string> args = commandLineArguments(argc, argv);
    auto loop = makeMainLoop();
    ScriptedFolderDialog folderDialog(*loop);
    ScriptedFileDialog fileDialog(*loop);
    ScriptedUrlLauncher launcher(*loop);
    launcher.onLaunch = [](const std::string& uri) {
        std::fprintf(stderr, "launch %s\n", uri.c_str());
        std::fflush(stderr);
    };
    bool concurrent = false;
    bool launchGiven = false;

    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (arg == name) {
                if (i + 1 >= args.size()) return std::nullopt;
                return args[++i];
            }
            return std::string(arg.substr(name.size() + 1));
        };
        auto is = [&](std::string_view name) {
            return arg == name ||
                   (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=');
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--concurrent") {
            concurrent = true;
        } else if (is("--pick-directory")) {
            auto v = value("--pick-directory");
            if (!v) return usage("--pick-directory needs a path");
            folderDialog.answers.push_back(DialogAnswer::path(*v));
        } else if (arg == "--pick-directory-cancel") {
            folderDialog.answers.push_back(DialogAnswer::cancel());
        } else if (arg == "--pick-directory-fail") {
            folderDialog.answers.push_back(DialogAnswer::fail());
        } else if (arg.starts_with("--pick-directory-fail=")) {
            folderDialog.answers.push_back(DialogAnswer::failCoded(std::string(arg.substr(22))));
        } else if (is("--pick-file")) {
            auto v = value("--pick-file");
            if (!v) return usage("--pick-file needs a path");
            fileDialog.answers.push_back(DialogAnswer::path(*v));
        } else if (arg == "--pick-file-cancel") {
            fileDialog.answers.push_back(DialogAnswer::cancel());
        } else if (arg == "--pick-file-fail") {
            fileDialog.answers.push_back(DialogAnswer::fail());
        } else if (arg.starts_with("--pick-file-fail=")) {
            fileDialog.answers.push_back(DialogAnswer::failCoded(std::string(arg.substr(17))));
        } else if (is("--launch-result")) {
            auto v = value("--launch-result");
            ScriptedUrlLauncher::Outcome o;
            if (!v || !parseLaunchResult(*v, o)) return usage("--launch-result takes true, false or fail");
            if (!launchGiven) launcher.outcomes.clear();
            launchGiven = true;
            launcher.outcomes.push_back(o);
        } else {
            return usage("unknown option '" + std::string(arg) + "'");
        }
    }

    bridge::DesktopHostBridge host{*loop, &folderDialog, &fileDialog, &launcher};
    Driver driver{*loop, host};
    driver.concurrent = concurrent;
    std::thread reader(readLines, std::ref(driver));
    loop->run();
    // The loop ends only after the end of the input, so the reader is done or nearly so.
    reader.join();
    return driver.exitCode;
}
