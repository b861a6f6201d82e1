// Prints every colour role of the tonal-spot scheme, light and dark, for each seed given
// as a hexadecimal ARGB argument, as one JSON document on standard output:
//   [{"seed": 4280171103, "dark": false, "roles": {"primary": 4282343312, ...}}, ...]
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "theme/material_color.hpp"

// A test tool: a failure that escapes ends it with the library's own message.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    using namespace quorvel::material;
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const unsigned long seed = std::strtoul(argv[i], &end, 16);
        if (end == argv[i] || *end != '\0' || seed > 0xffffffffUL) {
            std::fprintf(stderr, "scheme_dump: not a hexadecimal ARGB colour: %s\n", argv[i]);
            return 2;
        }
        for (const bool dark : {false, true}) {
            const ColorScheme scheme = tonalSpotScheme(static_cast<Argb>(seed), dark);
            nlohmann::ordered_json roles = nlohmann::ordered_json::object();
            for (std::size_t r = 0; r < kRoleCount; ++r)
                roles[std::string(kRoleNames[r])] = scheme[static_cast<Role>(r)];
            out.push_back({{"seed", seed}, {"dark", dark}, {"roles", roles}});
        }
    }
    std::cout << out.dump() << '\n';
    return 0;
}
