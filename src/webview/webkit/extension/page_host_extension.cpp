// The program's web process extension. WebKit loads it into every web process before any
// page runs; it gives the page's script world of every frame a global `QuorvelDesktopHost`
// whose postMessage(text) sends the text to the program as one user message, together with
// two facts the page cannot touch: whether the frame is the top-level one, and the origin
// of the document the frame shows at that moment. The program decides from those whom it
// answers, and answers by replying to that message: the reply's JSON text goes to the
// page's resolver (the global bridge/reply_form.hpp names) if the frame still shows a
// top-level document of the origin the program names.
//
// The host object is frozen and its global is neither writable nor configurable, so a page
// cannot replace or wrap it. It is built before any of the document's own scripts run.
#include <gmodule.h>
#include <cstring>
#include <webkit/webkit-web-process-extension.h>

#include "bridge/reply_form.hpp"
#include "webview/webkit/extension/page_host_protocol.hpp"

namespace {

using namespace quorvel::webview::page_host;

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

// Hands a reply's JSON text to the page's resolver in the frame that posted the request,
// if that frame still shows a top-level document of `origin`. The page may have replaced
// its own resolver; that only affects its own document, which the reply is for.
void resolveInPage(WebKitFrame* frame, const char* origin, GBytes* payload) {
    if (!webkit_frame_is_main_frame(frame)) return;
    gchar* current = currentOrigin(frame);
    bool same = current && g_strcmp0(current, origin) == 0;
    g_free(current);
    if (!same) return;
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* window = jsc_context_get_global_object(context);
    JSCValue* resolver = jsc_value_object_get_property(window, quorvel::bridge::kResolverName);
    if (jsc_value_is_function(resolver)) {
        JSCValue* text = jsc_value_new_string_from_bytes(context, payload);
        JSCValue* result = jsc_value_function_call(resolver, JSC_TYPE_VALUE, text, G_TYPE_NONE);
        if (result) g_object_unref(result);
        g_object_unref(text);
    }
    // Whatever the page's resolver threw stays with this call; the page's own one never throws.
    jsc_context_clear_exception(context);
    g_object_unref(resolver);
    g_object_unref(window);
    g_object_unref(context);
}

// The program's reply to one message (or the engine's note that it sent none).
void onReply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* sender = static_cast<GWeakRef*>(data);
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(sender));
    if (reply && frame && g_strcmp0(webkit_user_message_get_name(reply), kReplyName) == 0) {
        GVariant* parameters = webkit_user_message_get_parameters(reply);
        if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(kReplyType))) {
            const char* origin = nullptr;
            GVariant* text = nullptr;
            g_variant_get(parameters, "(&s@ay)", &origin, &text);
            GBytes* payload = g_variant_get_data_as_bytes(text);
            resolveInPage(frame, origin, payload);
            g_bytes_unref(payload);
            g_variant_unref(text);
        }
    }
    if (frame) g_object_unref(frame);
    if (reply) g_object_unref(reply);
    g_weak_ref_clear(sender);
    delete sender;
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
        auto* sender = new GWeakRef;
        g_weak_ref_init(sender, frame);
        webkit_web_page_send_message_to_view(page, webkit_user_message_new(kMessageName, parameters),
                                             nullptr, onReply, sender);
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
