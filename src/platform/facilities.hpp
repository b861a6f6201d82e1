// The small services the bridge and the headless driver take from the system, in each
// platform's own form: GLib and GIO on Linux (glib_facilities.cpp), Win32 and code of our
// own on Windows (win32/).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The value of the environment variable `name` as UTF-8 text; nothing when it is not set.
std::optional<std::string> environmentValue(const char* name);

// Logs a warning of the program's: through GLib's log (domain "quorvel") where GLib is the
// platform, on standard error elsewhere.
void logWarning(const std::string& message);

// The program's command-line arguments after its own name, as UTF-8 text.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// `text` (valid UTF-8) in lower case, as the system lower-cases text that is not meant for
// any one language.
std::string lowerCaseText(std::string_view text);

// A file name that is not valid UTF-8 (or holds a NUL byte), in the form the system shows
// such a name: valid UTF-8, up to its first NUL.
std::string displayFileName(std::string_view name);

// The media type the system knows for files with this extension (lower case, without the
// dot), or nothing when it knows none or only the generic "application/octet-stream".
std::optional<std::string> systemMediaTypeForExtension(const std::string& extension);

// `text` parsed leniently as a URI (forgiving common mistakes, giving nothing rather than
// failing) and written out again; escapes stay as written. Nothing when it does not parse,
// has no scheme, or has no text form.
std::optional<std::string> absoluteUriText(const std::string& text);

// The names of the user's languages, most wanted first: on Linux GLib's locale names
// (LANGUAGE, then LC_ALL, LC_MESSAGES and LANG, each with its less specific forms, and "C"),
// on Windows the user's interface languages ("de-DE").
std::vector<std::string> userLocaleNames();

// The user's download folder (the one the desktop names, else "Downloads" in the home folder),
// created when it is missing; a folder that cannot be made is logged.
std::string downloadFolder();

// The path of `file` in the program's `folder` among the user's application data: under
// XDG's data home on Linux, the local application data on Windows. Nothing is created.
std::string userDataPath(std::string_view folder, std::string_view file);

// The folder part and the last name of a file's path, as the system reads paths ("/a/b.txt":
// "/a" and "b.txt"; on Windows '\' separates too).
std::string folderOfPath(const std::string& path);
std::string fileNameOfPath(const std::string& path);

// The path of `name` in `folder`, with the system's separator ('/' on Linux, '\' on Windows).
std::string pathInFolder(const std::string& folder, std::string_view name);

// The local file or folder a file: address names, escapes decoded; nothing when it names
// none (another scheme, another host, no path).
std::optional<std::string> localPathOfFileUri(const std::string& uri);

}  // namespace quorvel
