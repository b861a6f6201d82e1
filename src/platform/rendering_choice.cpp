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

bool isSet(const std::optional<std::string>& value) { return value && !value->empty(); }

// A path that is no device: what the engine is told to render on where nothing renders on one.
constexpr const char* kNoRenderDevice = "/dev/dri/none";

// What the software path sets, leaving every variable the user set alone.
std::vector<EnvironmentSetting> softwareSettings(const RenderingEnvironment& environment) {
    std::vector<EnvironmentSetting> settings;
    const bool userRenderer = isSet(environment.gskRenderer);
    if (!userRenderer) settings.push_back({"GSK_RENDERER", "cairo"});
    // Opening the display, GTK sets up GL to pick its visual, which loads and starts the
    // GL driver (llvmpipe: well over 100 ms) for a cairo renderer that never uses it. A
    // renderer the user chose may want GL, so only cairo goes without.
    const bool cairo = !userRenderer || lowered(*environment.gskRenderer) == "cairo";
    const bool gdkDisableRead = environment.gtkMinorVersion >= 16;
    if (cairo && !isSet(gdkDisableRead ? environment.gdkDisable : environment.gdkDebug)) {
        settings.push_back(gdkDisableRead ? EnvironmentSetting{"GDK_DISABLE", "gl"}
                                          : EnvironmentSetting{"GDK_DEBUG", "gl-disable"});
    }
    // With compositing off the engine draws into shared memory anyway; its DMA-BUF renderer
    // would only set up GL in the window's process to find out what it cannot import.
    if (!environment.dmabufRenderer) {
        settings.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", "1"});
        // Without the DMA-BUF renderer no buffer is made on a GPU device, but the engine's
        // window side still asks EGL for the render node to hand to each page's process, and
        // that loads and starts the GL driver: on llvmpipe about 16 MiB more for the window's
        // process, 8 of them its relocations, and its start-up time, for a name nothing then
        // opens. Named here, the engine takes it as it is; it names no device, so were
        // anything to open it, it would find none, as on a machine without a GPU.
        if (!isSet(environment.renderDevice)) settings.push_back({"WEBKIT_WEB_RENDER_DEVICE_FILE", kNoRenderDevice});
    }
    return settings;
}

RenderingChoice decided(RenderingPath path, const RenderingEnvironment& environment, std::string reason) {
    RenderingChoice choice;
    choice.path = path;
    choice.reason = std::move(reason);
    if (path == RenderingPath::Software) {
        choice.settings = softwareSettings(environment);
        if (isSet(environment.gskRenderer)) choice.reason += "; GSK_RENDERER=" + *environment.gskRenderer + " kept";
    }
    return choice;
}

}  // namespace

std::vector<std::string> RenderingChoice::settingNames() const {
    std::vector<std::string> names;
    names.reserve(settings.size());
    for (const EnvironmentSetting& setting : settings) names.push_back(setting.name);
    return names;
}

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
