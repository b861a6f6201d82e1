// Whether this machine draws in software, and what the program then changes.
//
// Where there is no GPU (virtual machines, remote desktops, thin clients) OpenGL is Mesa's
// software rasteriser, and both the toolkit's GL renderer and the web engine's GL
// compositor run on the CPU: slower than plain 2D drawing and far heavier in memory. On
// such a machine the program asks GTK for its cairo renderer and keeps GTK from setting up
// GL at all, has the web engine composite without GL and skip its DMA-BUF renderer, which
// on a software rasteriser only costs start-up time, and keeps the engine's window side from
// loading the GL driver to look for a render device; with a GPU it changes nothing.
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

// What the user's environment says, each value as found (nullopt: unset), and the GTK
// release, which decides how GL is turned off.
struct RenderingEnvironment {
    std::optional<std::string> override;          // QUORVEL_RENDERING
    std::optional<std::string> gskRenderer;       // GSK_RENDERER, GTK's own choice
    std::optional<std::string> mesaSoftwareOnly;  // LIBGL_ALWAYS_SOFTWARE, Mesa's switch
    std::optional<std::string> gdkDebug;          // GDK_DEBUG: GTK before 4.16 turns GL off here
    std::optional<std::string> gdkDisable;        // GDK_DISABLE: and from 4.16 on here
    std::optional<std::string> dmabufRenderer;    // WEBKIT_DISABLE_DMABUF_RENDERER
    std::optional<std::string> renderDevice;      // WEBKIT_WEB_RENDER_DEVICE_FILE
    unsigned gtkMinorVersion = 0;                 // of GTK 4
};

enum class RenderingPath { Gpu, Software };

// One variable the program sets in its own environment before GTK and the web engine
// start, both of which read it once.
struct EnvironmentSetting {
    std::string name;
    std::string value;
    bool operator==(const EnvironmentSetting&) const = default;
};

struct RenderingChoice {
    RenderingPath path = RenderingPath::Gpu;
    // On the software path: GTK's cairo renderer (GSK_RENDERER=cairo), GL off in GTK when
    // cairo is the renderer, the web engine's DMA-BUF renderer off and, with it, no render
    // device named to the engine's window side. Each only where the
    // user has not set that variable; none on the GPU path. Applications the program
    // starts do not inherit them.
    std::vector<EnvironmentSetting> settings;
    // Why, in a few words, for the debug log.
    std::string reason;

    std::vector<std::string> settingNames() const;
};

// Decides from the environment, the kernel drivers of the GPU devices this user can open
// (as platform/gtk/rendering_probe.hpp finds them) and, only when those leave it open, the
// GL renderer string that `readGlRenderer` returns (nullopt: none could be read).
RenderingChoice chooseRendering(const RenderingEnvironment& environment, const std::vector<std::string>& gpuDrivers,
                                const std::function<std::optional<std::string>()>& readGlRenderer);

// True when a GL renderer string names a software rasteriser (llvmpipe, softpipe, swrast).
bool isSoftwareRenderer(const std::string& glRenderer);

}  // namespace quorvel
