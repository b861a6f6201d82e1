// Finding out what this machine renders with, and applying the choice made from it
// (platform/rendering_choice.hpp) to GTK.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/rendering_choice.hpp"

namespace quorvel::gtk {

RenderingEnvironment renderingEnvironment();

// The kernel driver of every GPU render node under /dev/dri this user may open ("i915",
// "amdgpu", "virtio_gpu", ...; "unknown" when sysfs does not say), and "nvidia" for
// NVIDIA's own driver.
std::vector<std::string> gpuDeviceDrivers();

// The GL renderer string of the device Mesa would render on, from a context without any
// window (EGL's surfaceless platform); nullopt when there is no EGL or it fails.
std::optional<std::string> readGlRenderer();

// Finds out, decides, sets the choice's variables in this process's environment, and logs
// the reason at debug level. Call it first thing in main(), before GTK initialises and
// before any thread starts: GTK and the web engine read each variable once, and changing
// the environment is only safe while nothing else runs.
RenderingChoice applyRenderingChoice();

}  // namespace quorvel::gtk
