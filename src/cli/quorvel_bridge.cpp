// quorvel-bridge: the desktop bridge without a window. Reads one request text per line on
// standard input, handles it with the real file system and environment, and prints every
// reply script on its own line. Dialog and launcher answers come from the command line.
#include <gio/gio.h>
#include <gio/gunixinputstream.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "bridge/desktop_host_bridge.hpp"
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

struct Driver {
    Loop& loop;
    bridge::DesktopHostBridge& host;
    GDataInputStream* input = nullptr;
    GMainLoop* mainLoop = nullptr;
    bool concurrent = false;
    bool endOfInput = false;
    int running = 0;
    int exitCode = 0;

    void readNext();
    void onLine(const char* line, gsize length);
    void finishIfDone() {
        if (endOfInput && running == 0) g_main_loop_quit(mainLoop);
    }
};

void onLineRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* driver = static_cast<Driver*>(data);
    g_autoptr(GError) error = nullptr;
    gsize length = 0;
    g_autofree char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &error);
    if (error) {
        std::fprintf(stderr, "quorvel-bridge: cannot read standard input: %s\n", error->message);
        driver->exitCode = 1;
    }
    // A failed read ends the input like its end does.
    driver->onLine(error ? nullptr : line, length);
}

void Driver::readNext() { g_data_input_stream_read_line_async(input, G_PRIORITY_DEFAULT, nullptr, onLineRead, this); }

void Driver::onLine(const char* line, gsize length) {
    if (!line) {
        endOfInput = true;
        finishIfDone();
        return;
    }
    std::string text(line, length);
    if (!text.empty() && text.back() == '\r') text.pop_back();

    bridge::EvalJs evalJs = [](std::string script) -> Task<void> {
        script += '\n';
        std::fwrite(script.data(), 1, script.size(), stdout);
        std::fflush(stdout);
        co_return;
    };
    ++running;
    spawn(bridge::handleQuorvelDesktopHostMessage(host, std::move(text), std::move(evalJs)), [this] {
        --running;
        if (!concurrent && !endOfInput) readNext();
        finishIfDone();
    });
    if (concurrent) readNext();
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
    auto loop = makeGlibLoop();
    ScriptedFolderDialog folderDialog(*loop);
    ScriptedFileDialog fileDialog(*loop);
    ScriptedUrlLauncher launcher(*loop);
    launcher.onLaunch = [](const std::string& uri) {
        std::fprintf(stderr, "launch %s\n", uri.c_str());
        std::fflush(stderr);
    };
    bool concurrent = false;
    bool launchGiven = false;

    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (arg == name) {
                if (i + 1 >= argc) return std::nullopt;
                return std::string(argv[++i]);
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

    g_autoptr(GInputStream) stdinStream = g_unix_input_stream_new(0, FALSE);
    g_autoptr(GDataInputStream) input = g_data_input_stream_new(stdinStream);
    g_data_input_stream_set_newline_type(input, G_DATA_STREAM_NEWLINE_TYPE_LF);
    g_autoptr(GMainLoop) mainLoop = g_main_loop_new(nullptr, FALSE);
    Driver driver{*loop, host};
    driver.input = input;
    driver.mainLoop = mainLoop;
    driver.concurrent = concurrent;
    driver.readNext();
    g_main_loop_run(mainLoop);
    return driver.exitCode;
}
