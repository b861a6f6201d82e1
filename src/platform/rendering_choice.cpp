#include "platform/rendering_choice.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace quorvel {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Mesa's reading of a yes/no variable: only these words turn it on; anything else leaves
// the default, which for LIBGL_ALWAYS_SOFTWARE is off.
bool mesaSaysYes(const std::optional<std::string>& value) {
    if (!value) return false;
    const std::string word = lowered(*value);
    return word == "1" || word == "true" || word == "y" || word == "yes";
}

// Kernel drivers of virtual GPUs that can have a render node and still no 3D behind it
// (virtio-gpu without virgl, VMware's with 3D off) or none at all (vgem, vkms): Mesa then
// falls back to llvmpipe, which only the GL renderer string tells. Every other driver drives
// a real GPU and is taken at its word, so a desktop with one never pays for reading GL.
bool mayBeWithout3d(std::string_view driver) {
    static constexpr std::array<std::string_view, 6> kVirtual{"virtio_gpu", "vmwgfx", "vgem", "vkms", "qxl", "unknown"};
    return std::find(kVirtual.begin(), kVirtual.end(), driver) != kVirtual.end();
}

RenderingChoice decided(RenderingPath path, const RenderingEnvironment& environment, std::string reason) {
    RenderingChoice choice;
    choice.path = path;
    const bool userRenderer = environment.gskRenderer && !environment.gskRenderer->empty();
    choice.useCairoRenderer = path == RenderingPath::Software && !userRenderer;
    choice.reason = std::move(reason);
    if (path == RenderingPath::Software && userRenderer) {
        choice.reason += "; GSK_RENDERER=" + *environment.gskRenderer + " kept";
    }
    return choice;
}

}  // namespace

bool isSoftwareRenderer(const std::string& glRenderer) {
    const std::string name = lowered(glRenderer);
    for (std::string_view software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
        if (name.find(software) != std::string::npos) return true;
    }
    return false;
}

RenderingChoice chooseRendering(const RenderingEnvironment& environment, const std::vector<std::string>& gpuDrivers,
                                const std::function<std::optional<std::string>()>& readGlRenderer) {
    std::string note;
    if (environment.override && !environment.override->empty()) {
        const std::string value = lowered(*environment.override);
        if (value == "software") return decided(RenderingPath::Software, environment, "QUORVEL_RENDERING=software");
        if (value == "gpu") return decided(RenderingPath::Gpu, environment, "QUORVEL_RENDERING=gpu");
        if (value != "auto") note = " (QUORVEL_RENDERING=" + *environment.override + " is not software, gpu or auto)";
    }
    if (mesaSaysYes(environment.mesaSoftwareOnly)) {
        return decided(RenderingPath::Software, environment, "LIBGL_ALWAYS_SOFTWARE is set" + note);
    }
    if (gpuDrivers.empty()) {
        return decided(RenderingPath::Software, environment, "no GPU render node this user can open" + note);
    }
    auto real = std::find_if(gpuDrivers.begin(), gpuDrivers.end(), [](const auto& d) { return !mayBeWithout3d(d); });
    if (real != gpuDrivers.end()) return decided(RenderingPath::Gpu, environment, "GPU driver " + *real + note);

    const std::optional<std::string> renderer = readGlRenderer ? readGlRenderer() : std::nullopt;
    if (!renderer) {
        return decided(RenderingPath::Gpu, environment, "virtual GPU " + gpuDrivers.front() + ", GL unread" + note);
    }
    const RenderingPath path = isSoftwareRenderer(*renderer) ? RenderingPath::Software : RenderingPath::Gpu;
    return decided(path, environment, "GL renderer " + *renderer + note);
}

}  // namespace quorvel
