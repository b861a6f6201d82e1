// The program's own sentences as a test expects to meet them, checked against its catalogues
// rather than trusted as copied: said("Open %s link?", "mailto") is "Open mailto link?" when
// that is one of the program's sentences, and a failure of the test that says so when it is
// not (mistyped, or reworded in the sources). The sentences are the English originals of the
// compiled catalogue of a language that is complete (QUORVEL_TEST_CATALOGUE), which holds
// every one of them.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "platform/i18n.hpp"

namespace quorvel::testing {

// The English originals in a GNU .mo file: after its magic number, revision and count, the
// offset of a table of (length, offset) pairs, one per original. A sentence that changes with
// a number is kept by its singular (the part before the NUL); one with a context is left out.
inline std::set<std::string> catalogueSentences(const char* path) {
    std::set<std::string> sentences;
    g_autofree gchar* data = nullptr;
    gsize size = 0;
    g_autoptr(GError) error = nullptr;
    if (!g_file_get_contents(path, &data, &size, &error)) {
        ADD_FAILURE() << "cannot read the catalogue " << path << ": " << error->message;
        return sentences;
    }
    auto word = [&](gsize at) {
        std::uint32_t value = 0;
        if (at + sizeof value <= size) std::memcpy(&value, data + at, sizeof value);
        return gsize{value};
    };
    if (word(0) != 0x950412deU) {
        ADD_FAILURE() << path << " is not a catalogue msgfmt wrote on this machine";
        return sentences;
    }
    const gsize count = word(8);
    const gsize table = word(12);
    for (gsize i = 0; i < count; ++i) {
        const gsize length = word(table + 8 * i);
        const gsize offset = word(table + 8 * i + 4);
        if (length == 0 || offset + length > size) continue;
        const std::string original(data + offset, strnlen(data + offset, length));
        if (original.find('\x04') == std::string::npos) sentences.insert(original);
    }
    return sentences;
}

// The program's sentence `english` with its printf-style placeholders filled by `values`.
template <typename... Values>
std::string said(const char* english, const Values&... values) {
    static const std::set<std::string> sentences = catalogueSentences(QUORVEL_TEST_CATALOGUE);
    if (sentences.count(english) == 0)
        ADD_FAILURE() << '"' << english << "\" is none of the program's sentences (po/); was it reworded?";
    if constexpr (sizeof...(values) == 0) {
        return english;
    } else {
        return formatted(english, values...);
    }
}

}  // namespace quorvel::testing
