#include "platform/rendering_choice.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Drivers = std::vector<std::string>;
using Renderer = std::optional<std::string>;
constexpr auto kSoftware = RenderingPath::Software;
constexpr auto kGpu = RenderingPath::Gpu;
// The variables each answer sets: everything on the software path, nothing on the GPU path;
// a renderer of the user's own that may use GL keeps GTK's GL.
constexpr const char* kAll = "GSK_RENDERER GDK_DEBUG WEBKIT_DISABLE_DMABUF_RENDERER WEBKIT_WEB_RENDER_DEVICE_FILE";
constexpr const char* kEngineOnly = "WEBKIT_DISABLE_DMABUF_RENDERER WEBKIT_WEB_RENDER_DEVICE_FILE";
constexpr const char* kNone = "";

std::string namesOf(const RenderingChoice& choice) {
    std::string names;
    for (const std::string& name : choice.settingNames()) names += (names.empty() ? "" : " ") + name;
    return names;
}

// Every answer and override, with the GL renderer string the probe would read; whether it
// was read at all matters as much, since reading it loads the GL driver.
TEST(RenderingChoice, PathRendererAndWhetherGlIsRead) {
    struct Case {
        const char* what;
        RenderingEnvironment environment;
        Drivers drivers;
        Renderer glRenderer;  // what reading would give
        RenderingPath path;
        const char* settings;
        bool glRead;
    };
    const Case cases[] = {
        {"no render node: software", {}, {}, "llvmpipe", kSoftware, kAll, false},
        {"a real GPU: unchanged, GL never read", {}, {"i915"}, "llvmpipe", kGpu, kNone, false},
        {"NVIDIA's own driver", {}, {"nvidia"}, std::nullopt, kGpu, kNone, false},
        {"one real GPU beside a virtual one", {}, {"vgem", "amdgpu"}, "llvmpipe", kGpu, kNone, false},
        {"virtual GPU without 3D", {}, {"virtio_gpu"}, "llvmpipe (LLVM 15.0.6, 256 bits)", kSoftware, kAll, true},
        {"virtual GPU with 3D", {}, {"virtio_gpu"}, "virgl (NVIDIA GeForce)", kGpu, kNone, true},
        {"VMware, softpipe", {}, {"vmwgfx"}, "softpipe", kSoftware, kAll, true},
        {"a node sysfs says nothing of", {}, {"unknown"}, "Software Rasterizer", kSoftware, kAll, true},
        {"virtual GPU, GL unreadable: unchanged", {}, {"virtio_gpu"}, std::nullopt, kGpu, kNone, true},
        // The override, both ways and over everything found.
        {"override software on a GPU", {"software", {}, {}}, {"amdgpu"}, "AMD", kSoftware, kAll, false},
        {"override gpu without a node", {"GPU", {}, {}}, {}, "llvmpipe", kGpu, kNone, false},
        {"override auto", {"auto", {}, {}}, {}, std::nullopt, kSoftware, kAll, false},
        {"override empty", {"", {}, {}}, {"i915"}, std::nullopt, kGpu, kNone, false},
        {"override misspelt: found out", {"sofware", {}, {}}, {}, std::nullopt, kSoftware, kAll, false},
        // The user's own GSK_RENDERER is never replaced; an empty one is no choice.
        {"GSK_RENDERER kept", {{}, "ngl", {}}, {}, std::nullopt, kSoftware, kEngineOnly, false},
        {"GSK_RENDERER kept when forced",
         {"software", "vulkan", {}},
         {"i915"},
         std::nullopt,
         kSoftware,
         kEngineOnly,
         false},
        {"GSK_RENDERER empty", {{}, "", {}}, {}, std::nullopt, kSoftware, kAll, false},
        {"GSK_RENDERER on a GPU", {{}, "cairo", {}}, {"i915"}, std::nullopt, kGpu, kNone, false},
        // Mesa told to render in software does so whatever the device.
        {"LIBGL_ALWAYS_SOFTWARE=1", {{}, {}, "1"}, {"i915"}, std::nullopt, kSoftware, kAll, false},
        {"LIBGL_ALWAYS_SOFTWARE=true", {{}, {}, "true"}, {"i915"}, std::nullopt, kSoftware, kAll, false},
        {"LIBGL_ALWAYS_SOFTWARE=0", {{}, {}, "0"}, {"i915"}, std::nullopt, kGpu, kNone, false},
        {"override gpu over Mesa's switch", {"gpu", {}, "1"}, {"i915"}, std::nullopt, kGpu, kNone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool read = false;
        const RenderingChoice choice = chooseRendering(c.environment, c.drivers, [&] {
            read = true;
            return c.glRenderer;
        });
        EXPECT_EQ(choice.path, c.path);
        EXPECT_EQ(namesOf(choice), c.settings);
        EXPECT_EQ(read, c.glRead);
        EXPECT_FALSE(choice.reason.empty());
    }
}

// Each variable is set only where the user set nothing, and GL is turned off the way the
// running GTK reads it.
TEST(RenderingChoice, SettingsLeaveTheUsersVariablesAlone) {
    struct Case {
        const char* what;
        RenderingEnvironment environment;
        std::vector<EnvironmentSetting> settings;
    };
    const EnvironmentSetting cairo{"GSK_RENDERER", "cairo"};
    const EnvironmentSetting noGl{"GDK_DEBUG", "gl-disable"};
    const EnvironmentSetting noDmabuf{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"};
    const EnvironmentSetting noDevice{"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/none"};
    const Case cases[] = {
        {"GTK 4.8", {.gtkMinorVersion = 8}, {cairo, noGl, noDmabuf, noDevice}},
        {"GTK 4.16 reads GDK_DISABLE", {.gtkMinorVersion = 16}, {cairo, {"GDK_DISABLE", "gl"}, noDmabuf, noDevice}},
        {"the user's cairo: GL still off", {.gskRenderer = "Cairo"}, {noGl, noDmabuf, noDevice}},
        {"the user's GDK_DEBUG", {.gdkDebug = "events"}, {cairo, noDmabuf, noDevice}},
        {"an empty GDK_DEBUG is none", {.gdkDebug = ""}, {cairo, noGl, noDmabuf, noDevice}},
        {"GDK_DEBUG is not read by 4.16",
         {.gdkDebug = "events", .gtkMinorVersion = 16},
         {cairo, {"GDK_DISABLE", "gl"}, noDmabuf, noDevice}},
        {"the user's GDK_DISABLE", {.gdkDisable = "vulkan", .gtkMinorVersion = 18}, {cairo, noDmabuf, noDevice}},
        // A DMA-BUF renderer the user turned on may want its device: neither is touched.
        {"the user's DMA-BUF choice, even 0", {.dmabufRenderer = "0"}, {cairo, noGl}},
        {"the user's render device", {.renderDevice = "/dev/dri/renderD129"}, {cairo, noGl, noDmabuf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chooseRendering(c.environment, {}, nullptr).settings, c.settings);
    }
}

TEST(RenderingChoice, ReasonNamesWhatDecided) {
    EXPECT_EQ(chooseRendering({}, {}, nullptr).reason, "no GPU render node this user can open");
    EXPECT_EQ(chooseRendering({"software", "gl", {}}, {"i915"}, nullptr).reason,
              "QUORVEL_RENDERING=software; GSK_RENDERER=gl kept");
    EXPECT_EQ(chooseRendering({"fast", {}, {}}, {"i915"}, nullptr).reason,
              "GPU driver i915 (QUORVEL_RENDERING=fast is not software, gpu or auto)");
}

TEST(RenderingChoice, SoftwareRendererNames) {
    for (const char* name : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer", "SWRAST"}) {
        EXPECT_TRUE(isSoftwareRenderer(name)) << name;
    }
    for (const char* name : {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6)",
                             "NVIDIA GeForce RTX 3060/PCIe/SSE2", "virgl (AMD Radeon)", ""}) {
        EXPECT_FALSE(isSoftwareRenderer(name)) << name;
    }
}

}  // namespace
}  // namespace quorvel
