// Desktop services that answer from a script instead of showing anything: the headless
// driver, the tests and the fuzzer use them. Each dialog takes the next answer in its queue
// one loop turn after it was asked; a dialog with no answer left is cancelled.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/loop.hpp"
#include "platform/services.hpp"

namespace quorvel {

struct DialogAnswer {
    enum class Kind { Path, Cancel, Fail, FailCoded };
    Kind kind = Kind::Cancel;
    std::string value;  // the path, or the platform code

    static DialogAnswer path(std::string p) { return {Kind::Path, std::move(p)}; }
    static DialogAnswer cancel() { return {Kind::Cancel, {}}; }
    static DialogAnswer fail() { return {Kind::Fail, {}}; }
    static DialogAnswer failCoded(std::string code) { return {Kind::FailCoded, std::move(code)}; }
};

namespace detail {
inline Task<std::optional<std::string>> answerNext(Loop& loop, std::deque<DialogAnswer>& answers, int& shown) {
    ++shown;
    co_await nextTurn(loop);
    if (answers.empty()) co_return std::nullopt;
    DialogAnswer a = std::move(answers.front());
    answers.pop_front();
    switch (a.kind) {
        case DialogAnswer::Kind::Path: co_return std::move(a.value);
        case DialogAnswer::Kind::Cancel: co_return std::nullopt;
        case DialogAnswer::Kind::FailCoded: throw PlatformError(a.value, "scripted dialog failure");
        case DialogAnswer::Kind::Fail: break;
    }
    throw std::runtime_error("scripted dialog failure");
}
}  // namespace detail

class ScriptedFolderDialog final : public FolderDialog {
public:
    explicit ScriptedFolderDialog(Loop& loop) : loop_(loop) {}
    std::deque<DialogAnswer> answers;
    std::vector<std::string> titles;  // the title of every dialog shown
    int shown = 0;

    Task<std::optional<std::string>> chooseFolder(std::string title) override {
        titles.push_back(std::move(title));
        return detail::answerNext(loop_, answers, shown);
    }

private:
    Loop& loop_;
};

class ScriptedFileDialog final : public FileDialog {
public:
    explicit ScriptedFileDialog(Loop& loop) : loop_(loop) {}
    std::deque<DialogAnswer> answers;
    std::vector<FileFilter> filters;  // the filter of every dialog shown
    int shown = 0;

    Task<std::optional<std::string>> chooseFile(FileFilter filter) override {
        filters.push_back(std::move(filter));
        return detail::answerNext(loop_, answers, shown);
    }

private:
    Loop& loop_;
};

class ScriptedUrlLauncher final : public UrlLauncher {
public:
    enum class Outcome { Opened, Refused, Fail };
    explicit ScriptedUrlLauncher(Loop& loop) : loop_(loop) {}
    // Outcomes used in order; the last one stays for every later launch.
    std::deque<Outcome> outcomes{Outcome::Opened};
    std::vector<std::string> launched;
    std::function<void(const std::string&)> onLaunch;

    Task<bool> launch(std::string uri) override {
        launched.push_back(uri);
        if (onLaunch) onLaunch(uri);
        Outcome o = outcomes.empty() ? Outcome::Opened : outcomes.front();
        if (outcomes.size() > 1) outcomes.pop_front();
        return finish(o);
    }

private:
    Task<bool> finish(Outcome o) {
        co_await nextTurn(loop_);
        if (o == Outcome::Fail) throw std::runtime_error("scripted launch failure");
        co_return o == Outcome::Opened;
    }
    Loop& loop_;
};

}  // namespace quorvel
