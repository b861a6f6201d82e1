// The program, built in one place: the desktop services, the engine, the bridge, the reload
// channel and the application with its main window. main() runs it with the desktop's own
// services; the end-to-end test host runs the same wiring with services it scripts.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/client_certificates.hpp"
#include "platform/services.hpp"
#include "webview/page_failure.hpp"

namespace quorvel {

class AppShell;

// What a caller may pass in; every service left null is the desktop's own.
struct ProgramServices {
    std::unique_ptr<FolderDialog> folderDialog;
    std::unique_ptr<FileDialog> fileDialog;
    std::unique_ptr<SaveDialog> saveDialog;
    std::unique_ptr<UrlLauncher> urlLauncher;
    std::unique_ptr<FileManager> fileManager;
    std::unique_ptr<DesktopNotifier> notifier;
    std::unique_ptr<ClientCertificateStore> certificateStore;  // the user's token certificates
};

// The running program as its caller may steer it, once the main window shows.
struct RunningProgram {
    GtkApplication* app;
    GtkWindow* mainWindow;
    AppShell* shell;  // the main window's
};

struct ProgramOptions {
    std::string entryUrl;
    // The scheme of the links that open pages of the application (webview/app_links.hpp);
    // empty: no link is the program's.
    std::string urlScheme;
    // The command line after the program's name: the links and addresses to open. A second
    // start of a program with an application id hands its own to the first.
    std::vector<std::string> arguments;
    // The application's id on the session bus (one instance per user); null for an
    // application without a name, of which any number may run (tests).
    const char* applicationId = nullptr;
    // A title the main window keeps whatever its page shows; nothing: the page's own, the
    // program's name while the page has none.
    std::optional<std::string> fixedTitle;
    // Whether GTK's inspector keys stay (debug builds).
    bool toolkitInspector = false;
    // Every report of the main window's shell screen: a failure, or nothing for a page shown.
    std::function<void(const std::optional<webview::PageFailure>&)> onShellReport;
    std::function<void(RunningProgram&)> onStarted;
};

// Chooses how to draw, builds the program and runs the application until it ends; returns
// its exit status.
int runProgram(const ProgramOptions& options, ProgramServices services);

}  // namespace quorvel
