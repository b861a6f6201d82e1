// A file a page downloads, as the engine hands it to the program (Page's download event): the
// program decides where it goes and hears how it ends.
#pragma once

#include <functional>
#include <string>

#include "platform/native_view.hpp"

namespace quorvel::webview {

// What happens to one download, as the engine reports it. Every member may be empty.
struct DownloadEvents {
    // The response arrived and the engine waits for setDestination() or cancel();
    // `suggestedName` is the name the server or the page proposed (anything at all).
    std::function<void(std::string suggestedName)> destinationNeeded;
    std::function<void(double fraction)> progress;  // 0 to 1
    std::function<void()> finished;
    std::function<void(std::string message)> failed;  // cancel() ends here too
};

// One file the page (or the user through the context menu) downloads.
class DownloadTransfer {
public:
    virtual ~DownloadTransfer() = default;
    virtual std::string sourceUrl() const = 0;
    // The view of the page whose window shows the download (the opener's, when a window was
    // opened only for it), as long as that view exists; null once it is gone.
    virtual NativeView view() const = 0;
    // True when the user asked to pick the place ("Save Image As", "Download Linked File").
    // Known once the engine asks for the destination.
    virtual bool userChoosesPlace() const = 0;
    virtual void listen(DownloadEvents events) = 0;
    // Where the bytes go. The engine refuses to write over an existing file there.
    virtual void setDestination(const std::string& path) = 0;
    virtual void cancel() = 0;
};

}  // namespace quorvel::webview
