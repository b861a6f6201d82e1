// Whether this machine draws in software, and what the program then changes.
//
// Where there is no GPU (virtual machines, remote desktops, thin clients) OpenGL is Mesa's
// software rasteriser, and both the toolkit's GL renderer and the web engine's GL
// compositor run on the CPU: slower than plain 2D drawing and far heavier in memory. On
// such a machine the program asks GTK for its cairo renderer and the web engine to
// composite without GL; with a GPU it changes nothing.
//
// The decision is a pure function of what was found (chooseRendering); finding it out, and
// applying the choice, is platform/gtk/rendering_probe.hpp.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The environment variable that overrides the choice: "software" or "gpu"; "auto", unset
// or empty lets the program find out.
inline constexpr const char* kRenderingOverrideVariable = "QUORVEL_RENDERING";

// What the user's environment says, each value as found (nullopt: unset).
struct RenderingEnvironment {
    std::optional<std::string> override;          // QUORVEL_RENDERING
    std::optional<std::string> gskRenderer;       // GSK_RENDERER, GTK's own choice
    std::optional<std::string> mesaSoftwareOnly;  // LIBGL_ALWAYS_SOFTWARE, Mesa's switch
};

enum class RenderingPath { Gpu, Software };

struct RenderingChoice {
    RenderingPath path = RenderingPath::Gpu;
    // Set GSK_RENDERER=cairo: the software path, unless the user chose a renderer already.
    bool useCairoRenderer = false;
    // Why, in a few words, for the debug log.
    std::string reason;
};

// Decides from the environment, the kernel drivers of the GPU devices this user can open
// (as platform/gtk/rendering_probe.hpp finds them) and, only when those leave it open, the
// GL renderer string that `readGlRenderer` returns (nullopt: none could be read).
RenderingChoice chooseRendering(const RenderingEnvironment& environment, const std::vector<std::string>& gpuDrivers,
                                const std::function<std::optional<std::string>()>& readGlRenderer);

// True when a GL renderer string names a software rasteriser (llvmpipe, softpipe, swrast).
bool isSoftwareRenderer(const std::string& glRenderer);

}  // namespace quorvel
