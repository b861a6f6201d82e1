// UTF-8 decoding shared by the encoders and checks that scan text a byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quorvel {

// Length of the valid UTF-8 sequence starting at `p` (first byte >= 0x80), or 0 when the
// bytes there are not one: overlong forms, surrogates and code points past U+10FFFF are
// refused.
inline size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (static_cast<size_t>(end - p) < n) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return n;
}

namespace detail {
// Whether `text` is valid UTF-8, with NUL bytes allowed or not. Runs of ASCII are checked
// eight bytes at a time, so a large Base64 reply costs about a millisecond (GLib's validator
// takes ten times as long).
inline bool checkUtf8(std::string_view text, bool allowNul) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    constexpr uint64_t kLow = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    while (p < end) {
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            // No byte with its top bit set, and (unless allowed) no zero byte.
            const uint64_t zeroBytes = allowNul ? 0 : (word - kLow) & ~word;
            if (((word | zeroBytes) & kHigh) == 0) {
                p += 8;
                continue;
            }
        }
        unsigned char c = *p;
        if (c == 0 && !allowNul) return false;
        if (c < 0x80) {
            ++p;
            continue;
        }
        const size_t length = utf8SequenceLength(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}
}  // namespace detail

// Whether `text` is valid UTF-8; NUL bytes are characters like any other.
inline bool isUtf8(std::string_view text) { return detail::checkUtf8(text, true); }

// Whether `text` is valid UTF-8 and holds no NUL byte: what a string handed to the web engine
// as a trusted function argument must be.
inline bool isUtf8WithoutNul(std::string_view text) { return detail::checkUtf8(text, false); }

// `text` made valid UTF-8: each byte that starts no valid sequence becomes U+FFFD, the rest
// stays as it is.
inline std::string validUtf8(std::string_view text) {
    if (isUtf8(text)) return std::string(text);
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        const size_t length = *p < 0x80 ? 1 : utf8SequenceLength(p, end);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p), length);
        p += length;
    }
    return out;
}

}  // namespace quorvel
