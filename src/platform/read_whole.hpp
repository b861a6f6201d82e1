// The read loop both platforms' file code shares: how a buffer grows while a file is read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

namespace quorvel {

// Reads to the end, or until `limit` bytes are in, whichever comes first. `size`, when known,
// is the first guess of how much there is, so a file read whole usually takes one allocation
// and ends on the second read. `readSome(buffer, capacity)` reads at most `capacity` bytes
// into `buffer` and returns how many, 0 at the end; it throws when it cannot read.
template <typename ReadSome>
std::string readWhole(std::optional<size_t> size, size_t limit, ReadSome readSome) {
    const size_t initial = size ? *size + 1 : size_t{64} * 1024;  // +1: the end on the first pass
    std::string content(std::min(initial, limit), '\0');
    size_t used = 0;
    for (;;) {
        if (used == content.size()) {
            if (content.size() == limit) break;
            content.resize(std::min(limit, std::max<size_t>(content.size() * 2, 4096)));
        }
        const size_t n = readSome(content.data() + used, content.size() - used);
        if (n == 0) break;
        used += n;
    }
    content.resize(used);
    return content;
}

}  // namespace quorvel
