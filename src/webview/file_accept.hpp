// The file types a page's <input type=file accept="..."> asks for, read once so that any
// toolkit's file dialog can offer them as a filter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::webview {

struct AcceptedFiles {
    std::vector<std::string> mediaTypes;  // "text/plain", "image/*"; lower case
    std::vector<std::string> extensions;  // "txt" for ".txt"; lower case, without the dot
    // Every entry the filter takes, in the page's order, as a user reads it: ".txt", "image/*".
    std::vector<std::string> entries;
    bool empty() const { return entries.empty(); }
};

// The attribute's comma-separated list. Entries that are neither an extension (".txt") nor a
// media type ("text/plain", "image/*") are left out, as browsers leave them out; a repeated
// entry counts once. Nothing left: the page named no type the dialog can filter by.
AcceptedFiles parseAccept(std::string_view accept);

// The name of the filter that shows `accepted`: its entries, joined (".txt, .md").
std::string acceptedFilesLabel(const AcceptedFiles& accepted);

}  // namespace quorvel::webview
