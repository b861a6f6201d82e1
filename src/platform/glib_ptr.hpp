// One reference to a GLib reference-counted object, held by C++: a class member that keeps
// an object for its own lifetime, or a reference handed from one function to another.
// Handles that live in one function's scope use GLib's g_autoptr / g_autofree instead.
//
//   GlibPtr<WebKitWebView> view_;                     // released with g_object_unref
//   GlibPtr<GMainContext, g_main_context_unref> ctx_;  // any other type names its unref
//
// Construction and reset() adopt a reference the caller owns: a new object, or one it took
// with g_object_ref (or the type's own ref function) for the purpose. reset() empties the
// holder before the old reference goes, as g_clear_object does, so code that runs while an
// object is finalised already sees it gone.
#pragma once

#include <glib-object.h>

#include <memory>

namespace quorvel {

template <auto Unref>
struct GlibUnref {
    template <typename T>
    void operator()(T* handle) const noexcept {
        Unref(handle);
    }
};

template <typename T, auto Unref = g_object_unref>
using GlibPtr = std::unique_ptr<T, GlibUnref<Unref>>;

// A GObject for as long as it exists, without keeping it alive: get() gives a reference to
// it, or null once it is gone.
template <typename T>
class GlibWeak {
public:
    explicit GlibWeak(T* object) { g_weak_ref_init(&ref_, object); }
    ~GlibWeak() { g_weak_ref_clear(&ref_); }
    GlibWeak(const GlibWeak&) = delete;
    GlibWeak& operator=(const GlibWeak&) = delete;
    GlibPtr<T> get() { return GlibPtr<T>(static_cast<T*>(g_weak_ref_get(&ref_))); }

private:
    GWeakRef ref_;
};

}  // namespace quorvel
