// The program's web process extension. WebKit loads it into every web process before any
// page runs; it gives the page's script world of every frame a global `QuorvelDesktopHost`
// whose postMessage(text) sends the text to the program as one user message, together with
// two facts the page cannot touch: whether the frame is the top-level one, and the origin
// of the document the frame shows at that moment. The program decides from those whom it
// answers.
//
// The host object is frozen and its global is neither writable nor configurable, so a page
// cannot replace or wrap it. It is built before any of the document's own scripts run.
#include <gmodule.h>
#include <cstring>
#include <webkit/webkit-web-process-extension.h>

namespace {

// Must match the name the program listens for (webkit_engine.cpp).
constexpr const char* kPageMessageName = "quorvel-page-message";

// What a postMessage function knows of where it lives: weak, so the function outliving
// its frame (kept by another document) posts nothing rather than keeping the frame alive.
struct FrameBinding {
    GWeakRef page;
    GWeakRef frame;
};

void releaseBinding(gpointer data) {
    auto* binding = static_cast<FrameBinding*>(data);
    g_weak_ref_clear(&binding->page);
    g_weak_ref_clear(&binding->frame);
    delete binding;
}

// The message's text: a string as it is, anything else as JSON. Null, with the engine's own
// exception pending or a TypeError thrown, when there is no text.
GBytes* messageText(JSCValue* message) {
    if (jsc_value_is_string(message)) return jsc_value_to_string_as_bytes(message);
    JSCContext* context = jsc_value_get_context(message);
    gchar* json = jsc_value_to_json(message, 0);
    if (json) return g_bytes_new_take(json, std::strlen(json));
    JSCException* pending = jsc_context_get_exception(context);
    if (!pending) {
        jsc_context_throw_with_name(context, "TypeError", "QuorvelDesktopHost.postMessage: not serialisable");
    }
    return nullptr;
}

// The origin of the document the frame shows now, read as its own scripts read
// `location.origin`. Both properties are unforgeable (own, non-configurable), so no page
// script can change what they say. This is the document's origin, not the address being
// loaded: while a page's unload handlers run, the frame still shows that page. Null when
// it cannot be read.
gchar* currentOrigin(WebKitFrame* frame) {
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* window = jsc_context_get_global_object(context);
    JSCValue* location = jsc_value_object_get_property(window, "location");
    gchar* origin = nullptr;
    if (jsc_value_is_object(location)) {
        JSCValue* value = jsc_value_object_get_property(location, "origin");
        if (jsc_value_is_string(value)) origin = jsc_value_to_string(value);
        g_object_unref(value);
    }
    g_object_unref(location);
    g_object_unref(window);
    g_object_unref(context);
    return origin;
}

void postMessage(JSCValue* message, gpointer data) {
    auto* binding = static_cast<FrameBinding*>(data);
    GBytes* text = messageText(message);
    if (!text) return;
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page));
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame));
    gchar* origin = page && frame ? currentOrigin(frame) : nullptr;
    if (origin && g_utf8_validate(origin, -1, nullptr)) {
        GVariant* parameters =
            g_variant_new("(bs@ay)", webkit_frame_is_main_frame(frame), origin,
                          g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, text, TRUE));
        webkit_web_page_send_message_to_view(page, webkit_user_message_new(kPageMessageName, parameters),
                                             nullptr, nullptr, nullptr);
    }
    g_free(origin);
    if (frame) g_object_unref(frame);
    if (page) g_object_unref(page);
    g_bytes_unref(text);
}

void installHostObject(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    auto* binding = new FrameBinding;
    g_weak_ref_init(&binding->page, page);
    g_weak_ref_init(&binding->frame, frame);
    JSCValue* post = jsc_value_new_function(context, "postMessage", G_CALLBACK(postMessage), binding,
                                            releaseBinding, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    JSCValue* host = jsc_value_new_object(context, nullptr, nullptr);
    jsc_value_object_define_property_data(host, "postMessage", JSC_VALUE_PROPERTY_ENUMERABLE, post);
    // No page script has run in this global yet, so Object.freeze is the engine's own.
    JSCValue* objectConstructor = jsc_context_get_value(context, "Object");
    JSCValue* frozen =
        jsc_value_object_invoke_method(objectConstructor, "freeze", JSC_TYPE_VALUE, host, G_TYPE_NONE);
    JSCValue* global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, "QuorvelDesktopHost", JSCValuePropertyFlags(0), host);
    g_object_unref(global);
    if (frozen) g_object_unref(frozen);
    g_object_unref(objectConstructor);
    g_object_unref(host);
    g_object_unref(post);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(WebKitWebProcessExtension*) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(installHostObject),
                     nullptr);
}
