// Finding out what the machine renders with, as cheaply as it can be told.
//
// The test is the render node. Every GPU driver that Mesa (or NVIDIA's EGL) renders with
// on Linux exposes one, /dev/dri/renderD128 and up; without one, or without the right to
// open it, Mesa has no device to drive and GL is llvmpipe on the CPU: there is no other
// way for it to reach hardware. Looking costs a directory listing and an access() call,
// no library loaded. The kernel driver behind a node (a sysfs link) then says whether it is
// a real GPU, which is taken at its word, or a virtual one that may have no 3D behind it;
// only then is the GL renderer string read, through EGL without a window, which loads the
// GL driver (tens of milliseconds, several hundred on llvmpipe) and is therefore kept for
// the case nothing cheaper settles.
#include "platform/gtk/rendering_probe.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstring>

namespace quorvel::gtk {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = g_getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// The kernel driver bound to the device of render node `node` ("renderD128"), or "unknown".
std::string driverOfRenderNode(const char* node) {
    g_autofree gchar* link = g_build_filename("/sys/class/drm", node, "device", "driver", nullptr);
    g_autofree gchar* target = g_file_read_link(link, nullptr);
    if (!target) return "unknown";
    g_autofree gchar* name = g_path_get_basename(target);
    return name;
}

bool userMayOpen(const char* path) { return access(path, R_OK | W_OK) == 0; }

constexpr EGLenum kGlRendererName = 0x1F01;  // GL_RENDERER

}  // namespace

RenderingEnvironment renderingEnvironment() {
    return {variable(kRenderingOverrideVariable),
            variable("GSK_RENDERER"),
            variable("LIBGL_ALWAYS_SOFTWARE"),
            variable("GDK_DEBUG"),
            variable("GDK_DISABLE"),
            variable("WEBKIT_DISABLE_DMABUF_RENDERER"),
            variable("WEBKIT_WEB_RENDER_DEVICE_FILE"),
            gtk_get_minor_version()};
}

std::vector<std::string> gpuDeviceDrivers() {
    std::vector<std::string> drivers;
    if (GDir* dir = g_dir_open("/dev/dri", 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) {
            if (!g_str_has_prefix(name, "renderD")) continue;
            g_autofree gchar* path = g_build_filename("/dev/dri", name, nullptr);
            if (userMayOpen(path)) drivers.push_back(driverOfRenderNode(name));
        }
        g_dir_close(dir);
    }
    // NVIDIA's own driver renders through its control device even where its DRM module,
    // which adds the render node, is not loaded.
    if (userMayOpen("/dev/nvidiactl")) drivers.emplace_back("nvidia");
    return drivers;
}

std::optional<std::string> readGlRenderer() {
    // Loaded only here, and left loaded: GTK's GL renderer opens the same library later,
    // and unloading a GL library from a running process is not safe on every vendor's.
    void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!egl) return std::nullopt;
    auto procAddress = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(egl, "eglGetProcAddress"));
    if (!procAddress) return std::nullopt;
    auto queryString = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(procAddress("eglQueryString"));
    auto platformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(procAddress("eglGetPlatformDisplayEXT"));
    auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(procAddress("eglInitialize"));
    auto terminate = reinterpret_cast<PFNEGLTERMINATEPROC>(procAddress("eglTerminate"));
    auto bindApi = reinterpret_cast<PFNEGLBINDAPIPROC>(procAddress("eglBindAPI"));
    auto createContext = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(procAddress("eglCreateContext"));
    auto destroyContext = reinterpret_cast<PFNEGLDESTROYCONTEXTPROC>(procAddress("eglDestroyContext"));
    auto makeCurrent = reinterpret_cast<PFNEGLMAKECURRENTPROC>(procAddress("eglMakeCurrent"));
    auto releaseThread = reinterpret_cast<PFNEGLRELEASETHREADPROC>(procAddress("eglReleaseThread"));
    using GetString = const unsigned char* (*)(EGLenum);
    auto getString = reinterpret_cast<GetString>(procAddress("glGetString"));
    if (!queryString || !platformDisplay || !initialize || !terminate || !bindApi || !createContext ||
        !destroyContext || !makeCurrent || !releaseThread || !getString) {
        return std::nullopt;
    }
    const char* clientExtensions = queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!clientExtensions || !std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless")) return std::nullopt;

    // No window and no configuration: the device Mesa picks is the one GTK and WebKit get.
    EGLDisplay display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !initialize(display, nullptr, nullptr)) return std::nullopt;
    std::optional<std::string> renderer;
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = EGL_NO_CONTEXT;
    if (bindApi(EGL_OPENGL_ES_API)) context = createContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context != EGL_NO_CONTEXT) {
        if (makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            if (const unsigned char* name = getString(kGlRendererName)) renderer = reinterpret_cast<const char*>(name);
            makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        destroyContext(display, context);
    }
    terminate(display);
    releaseThread();
    return renderer;
}

RenderingChoice applyRenderingChoice() {
    RenderingChoice choice = chooseRendering(renderingEnvironment(), gpuDeviceDrivers(), readGlRenderer);
    std::string applied;
    for (const EnvironmentSetting& setting : choice.settings) {
        g_setenv(setting.name.c_str(), setting.value.c_str(), TRUE);
        applied += " " + setting.name + "=" + setting.value;
    }
    g_debug("rendering: %s path (%s)%s", choice.path == RenderingPath::Software ? "software" : "GPU",
            choice.reason.c_str(), applied.c_str());
    return choice;
}

}  // namespace quorvel::gtk
