// The dialogs of a page's scripts (alert, confirm, prompt, the question before leaving a
// page), shown by the program as a Material card over the window of the view that asked:
//
//   127.0.0.1:8765 says
//   Delete the draft?
//   [text field, prompt() only]
//                                      [Cancel] [OK]
//
// The title names the page's origin without its scheme, never the page's whole address (a
// query string can carry anything). Escape answers Cancel; Enter in the text field, OK. A page
// whose dialogs come one after another gets a "Don't let this page open more dialogs" box too.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "platform/native_view.hpp"
#include "webview/script_dialogs.hpp"

namespace quorvel {

inline constexpr const char* kScriptDialogName = "script-dialog";
inline constexpr const char* kScriptDialogTitleName = "script-dialog-title";
inline constexpr const char* kScriptDialogMessageName = "script-dialog-message";
inline constexpr const char* kScriptDialogEntryName = "script-dialog-entry";
inline constexpr const char* kScriptDialogCancelName = "script-dialog-cancel";
inline constexpr const char* kScriptDialogOkName = "script-dialog-ok";
inline constexpr const char* kScriptDialogSilenceName = "script-dialog-silence";

inline constexpr int kScriptDialogMaxWidth = 560;

// "HOST:PORT says" for an origin, "This page says" without one.
std::string scriptDialogTitle(const std::optional<std::string>& origin);

// Asks over the window of `asker`, the view of the page that asked (page_question.hpp), after any question that
// window shows already. A view that is in no window, or has left it by the dialog's turn, gets
// Cancel, and so does a page whose window goes before it is answered.
void showScriptDialog(webview::ScriptDialogRequest request, NativeView asker);

}  // namespace quorvel
