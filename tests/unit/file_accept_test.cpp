#include "webview/file_accept.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

TEST(FileAccept, TheEntriesADialogCanFilterBy) {
    using List = std::vector<std::string>;
    struct Case {
        const char* accept;
        List mediaTypes;
        List extensions;
        const char* label;
    };
    const Case cases[] = {
        {".txt", {}, {"txt"}, ".txt"},
        {"text/plain", {"text/plain"}, {}, "text/plain"},
        {"image/*", {"image/*"}, {}, "image/*"},
        // Mixed, with blanks and capitals as pages write them; a repeat counts once.
        {" .TXT , text/Markdown,image/*, .md,.txt ",
         {"text/markdown", "image/*"},
         {"txt", "md"},
         ".txt, text/markdown, image/*, .md"},
        {".tar.gz", {}, {"tar.gz"}, ".tar.gz"},
        // Junk: no dot, a lone dot, wildcards that name nothing, parameters, paths, empties.
        {"txt, ., */*, *, image/, /png, text/plain;charset=utf-8, .a/b, .*, , ,", {}, {}, ""},
        {"", {}, {}, ""},
    };
    for (const auto& c : cases) {
        const webview::AcceptedFiles accepted = webview::parseAccept(c.accept);
        EXPECT_EQ(accepted.mediaTypes, c.mediaTypes) << c.accept;
        EXPECT_EQ(accepted.extensions, c.extensions) << c.accept;
        EXPECT_EQ(webview::acceptedFilesLabel(accepted), c.label) << c.accept;
        EXPECT_EQ(accepted.empty(), *c.label == '\0') << c.accept;
    }
}

}  // namespace
}  // namespace quorvel::testing
