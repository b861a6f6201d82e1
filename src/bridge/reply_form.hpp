// The text of every bridge reply: one call of the page's resolver with one JSON object,
// `window.<kResolverName>({...});`. No dependencies, so the web process extension, which is
// built without the bridge library, takes the resolver's name from here as well.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quorvel::bridge {

// The global function the page's bootstrap script installs to receive replies.
inline constexpr char kResolverName[] = "__quorvelResolveDesktop";

namespace detail {
// The string literals `parts` one after the other, NUL-terminated, at compile time.
template <size_t... N>
constexpr auto joinLiterals(const char (&... parts)[N]) {
    std::array<char, (N + ...) - sizeof...(N) + 1> out{};
    size_t at = 0;
    for (std::string_view part : {std::string_view(parts, N - 1)...}) {
        for (char c : part) out[at++] = c;
    }
    return out;
}
inline constexpr auto kReplyPrefixText = joinLiterals("window.", kResolverName, "(");
}  // namespace detail

// What comes before and after the JSON object of a reply.
inline constexpr std::string_view kReplyPrefix{detail::kReplyPrefixText.data(), detail::kReplyPrefixText.size() - 1};
inline constexpr std::string_view kReplySuffix = ");";

}  // namespace quorvel::bridge
