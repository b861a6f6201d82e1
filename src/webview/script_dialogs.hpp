// A dialog a page's script opened: alert(), confirm(), prompt(), or the question a page that
// asked for one gets before it is left. The page waits until it is answered. Print is the
// question before a page's print() that came after two of its dialogs in a row: OK shows the
// print dialog.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorvel::webview {

enum class ScriptDialogKind { Alert, Confirm, Prompt, BeforeUnload, Print };

struct ScriptDialogRequest {
    ScriptDialogKind kind = ScriptDialogKind::Alert;
    std::string message;
    std::string defaultText;            // what prompt() offers
    std::optional<std::string> origin;  // the asking page's origin, when it has one
    // OK (or Leave) with `accepted`, and prompt()'s text. The first call counts; a request
    // dropped unanswered is dismissed, as Cancel.
    std::function<void(bool accepted, std::string text)> answer;
    // Set once the page's dialogs came one after another: the user may say "Don't let this page
    // open more dialogs", which calls it before the answer.
    std::function<void()> silence;
};

}  // namespace quorvel::webview
