#include "platform/rendering_choice.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Drivers = std::vector<std::string>;
using Renderer = std::optional<std::string>;
constexpr auto kSoftware = RenderingPath::Software;
constexpr auto kGpu = RenderingPath::Gpu;

// Every answer and override, with the GL renderer string the probe would read; whether it
// was read at all matters as much, since reading it loads the GL driver.
TEST(RenderingChoice, PathRendererAndWhetherGlIsRead) {
    struct Case {
        const char* what;
        RenderingEnvironment environment;
        Drivers drivers;
        Renderer glRenderer;  // what reading would give
        RenderingPath path;
        bool cairo;
        bool glRead;
    };
    const Case cases[] = {
        {"no render node: software", {}, {}, "llvmpipe", kSoftware, true, false},
        {"a real GPU: unchanged, GL never read", {}, {"i915"}, "llvmpipe", kGpu, false, false},
        {"NVIDIA's own driver", {}, {"nvidia"}, std::nullopt, kGpu, false, false},
        {"one real GPU beside a virtual one", {}, {"vgem", "amdgpu"}, "llvmpipe", kGpu, false, false},
        {"virtual GPU without 3D", {}, {"virtio_gpu"}, "llvmpipe (LLVM 15.0.6, 256 bits)", kSoftware, true, true},
        {"virtual GPU with 3D", {}, {"virtio_gpu"}, "virgl (NVIDIA GeForce)", kGpu, false, true},
        {"VMware, softpipe", {}, {"vmwgfx"}, "softpipe", kSoftware, true, true},
        {"a node sysfs says nothing of", {}, {"unknown"}, "Software Rasterizer", kSoftware, true, true},
        {"virtual GPU, GL unreadable: unchanged", {}, {"virtio_gpu"}, std::nullopt, kGpu, false, true},
        // The override, both ways and over everything found.
        {"override software on a GPU", {"software", {}, {}}, {"amdgpu"}, "AMD", kSoftware, true, false},
        {"override gpu without a node", {"GPU", {}, {}}, {}, "llvmpipe", kGpu, false, false},
        {"override auto", {"auto", {}, {}}, {}, std::nullopt, kSoftware, true, false},
        {"override empty", {"", {}, {}}, {"i915"}, std::nullopt, kGpu, false, false},
        {"override misspelt: found out", {"sofware", {}, {}}, {}, std::nullopt, kSoftware, true, false},
        // The user's own GSK_RENDERER is never replaced; an empty one is no choice.
        {"GSK_RENDERER kept", {{}, "ngl", {}}, {}, std::nullopt, kSoftware, false, false},
        {"GSK_RENDERER kept when forced", {"software", "vulkan", {}}, {"i915"}, std::nullopt, kSoftware, false, false},
        {"GSK_RENDERER empty", {{}, "", {}}, {}, std::nullopt, kSoftware, true, false},
        {"GSK_RENDERER on a GPU", {{}, "cairo", {}}, {"i915"}, std::nullopt, kGpu, false, false},
        // Mesa told to render in software does so whatever the device.
        {"LIBGL_ALWAYS_SOFTWARE=1", {{}, {}, "1"}, {"i915"}, std::nullopt, kSoftware, true, false},
        {"LIBGL_ALWAYS_SOFTWARE=true", {{}, {}, "true"}, {"i915"}, std::nullopt, kSoftware, true, false},
        {"LIBGL_ALWAYS_SOFTWARE=0", {{}, {}, "0"}, {"i915"}, std::nullopt, kGpu, false, false},
        {"override gpu over Mesa's switch", {"gpu", {}, "1"}, {"i915"}, std::nullopt, kGpu, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool read = false;
        const RenderingChoice choice = chooseRendering(c.environment, c.drivers, [&] {
            read = true;
            return c.glRenderer;
        });
        EXPECT_EQ(choice.path, c.path);
        EXPECT_EQ(choice.useCairoRenderer, c.cairo);
        EXPECT_EQ(read, c.glRead);
        EXPECT_FALSE(choice.reason.empty());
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
