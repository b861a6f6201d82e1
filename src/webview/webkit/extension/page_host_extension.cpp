// The program's web process extension. WebKit loads it into every web process before any
// page runs; it gives the page's script world of every frame a global `QuorvelDesktopHost`
// whose postMessage(text) sends the text to the program as one user message, together with
// two facts the page cannot touch: whether the frame is the top-level one, and the origin
// of the posting document. The program decides from those whom it answers, and answers by
// replying to that message: the reply's JSON text goes to the posting document's resolver
// (the global bridge/reply_form.hpp names) if the frame is the top-level one and that
// document still has the origin the program names.
//
// WebKit does not tell the program which frame asks for a permission. In every frame but the
// top-level one, the page-world functions that ask (Notification.requestPermission, the
// geolocation calls, getUserMedia and getDisplayMedia, the clipboard reads) are wrapped
// before the document's scripts run, so that each call first sends a permission note with
// the frame's origin, read here as for page messages: the program then asks in that
// origin's name.
//
// The host object is frozen and its global is neither writable nor configurable, so a page
// cannot replace or wrap it. It is built before any of the document's own scripts run.
//
// When the program names the origin it answers (the extension's initialisation data), a
// post from anywhere else (another origin, a frame) throws an Error whose message is
// "quorvel_desktop_bridge_missing" instead of sending a message nobody will answer, so the
// page's API call fails at once rather than hang. The program's own check stays the one
// that decides; this only saves the page the wait.
#include <gmodule.h>
#include <webkit/webkit-web-process-extension.h>

#include <memory>
#include <string>
#include <string_view>

#include "bridge/reply_form.hpp"
#include "webview/webkit/extension/page_host_protocol.hpp"

namespace {

using namespace quorvel::webview::page_host;

// The origin the program answers; empty when it did not say.
std::string& bridgeOrigin() {
    static std::string origin;
    return origin;
}

// The page messages of this process sent and not answered yet (onReply runs for each).
int& messagesAwaitingReply() {
    static int count = 0;
    return count;
}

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

// The origin of the document the frame shows now, read as its own scripts read
// `location.origin`. Both properties are unforgeable (own, non-configurable), so no page
// script can change what they say. This is the document's origin, not the address being
// loaded: while a page's unload handlers run, the frame still shows that page. Null when
// it cannot be read.
// `window` is the frame's global object in the page's world.
gchar* currentOrigin(JSCValue* window) {
    g_autoptr(JSCValue) location = jsc_value_object_get_property(window, "location");
    if (!jsc_value_is_object(location)) return nullptr;
    g_autoptr(JSCValue) origin = jsc_value_object_get_property(location, "origin");
    return jsc_value_is_string(origin) ? jsc_value_to_string(origin) : nullptr;
}

gchar* currentOrigin(WebKitFrame* frame) {
    g_autoptr(JSCContext) context = webkit_frame_get_js_context(frame);
    g_autoptr(JSCValue) window = jsc_context_get_global_object(context);
    return currentOrigin(window);
}

// Whether the frame is the top-level one and its document, whose global object in the
// page's world is `window`, is of `origin`.
bool showsTopLevelDocumentOf(WebKitFrame* frame, JSCValue* window, const char* origin) {
    if (!webkit_frame_is_main_frame(frame)) return false;
    g_autofree gchar* current = currentOrigin(window);
    return current && g_strcmp0(current, origin) == 0;
}

// Refuses the request `text` in the page that posted it, as the page's API does where there
// is no channel at all: its promise rejects with kBridgeMissing. For a view that has nobody
// listening (a window the page opened): the request would otherwise wait forever.
void refuseInPage(WebKitFrame* frame, const char* origin, GBytes* text) {
    if (!webkit_frame_is_main_frame(frame)) return;
    g_autoptr(JSCContext) context = webkit_frame_get_js_context(frame);
    g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
    if (!showsTopLevelDocumentOf(frame, global, origin)) return;
    gsize length = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(text, &length));
    g_autofree gchar* json = g_strndup(data, length);
    g_autoptr(JSCValue) request = jsc_value_new_from_json(context, json);
    jsc_context_clear_exception(context);
    if (!request || !jsc_value_is_object(request)) return;
    g_autoptr(JSCValue) id = jsc_value_object_get_property(request, "requestId");
    g_autoptr(JSCValue) resolver = jsc_value_object_get_property(global, quorvel::bridge::kResolverName);
    if (jsc_value_is_string(id) && jsc_value_is_function(resolver)) {
        g_autoptr(JSCValue) reply = jsc_value_new_object(context, nullptr, nullptr);
        jsc_value_object_set_property(reply, "requestId", id);
        g_autoptr(JSCValue) cancelled = jsc_value_new_boolean(context, FALSE);
        jsc_value_object_set_property(reply, "cancelled", cancelled);
        g_autoptr(JSCValue) error = jsc_value_new_string(context, kBridgeMissing);
        jsc_value_object_set_property(reply, "error", error);
        [[maybe_unused]] g_autoptr(JSCValue) result =
            jsc_value_function_call(resolver, JSC_TYPE_VALUE, reply, G_TYPE_NONE);
    }
    jsc_context_clear_exception(context);
}

// Where one message came from, kept until its reply arrives.
struct Sender {
    GWeakRef frame;
    std::string origin;  // of the posting document
    GBytes* text;        // owned: the request, for refusing it when nobody listens
    JSCValue* deliver;   // owned: the posting document's deliver function (kHostFactory)
};

// Hands a reply's JSON text, and the text that goes beside it if there is one, to the resolver
// of the document that posted the request, if the frame is the top-level one and that
// document still has `origin` (its deliver function checks). Every reply passes here on the
// web process's main thread, which also runs the page: the function, made before the
// document's scripts, holds its `location` and global object, so nothing is looked up from
// here (each lookup makes a wrapper object). `now`: the page's promise reactions to it are to
// run before this returns (see kHostFactory).
void resolveInPage(WebKitFrame* frame, JSCValue* deliver, const char* origin, bool now, GBytes* payload,
                   GBytes* beside) {
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = jsc_value_get_context(deliver);
    g_autoptr(JSCValue) text = jsc_value_new_string_from_bytes(context, payload);
    g_autoptr(JSCValue) besideText = beside ? jsc_value_new_string_from_bytes(context, beside) : nullptr;
    [[maybe_unused]] g_autoptr(JSCValue) result =
        besideText ? jsc_value_function_call(deliver, G_TYPE_STRING, origin, G_TYPE_BOOLEAN, now, JSC_TYPE_VALUE, text,
                                             JSC_TYPE_VALUE, besideText, G_TYPE_NONE)
                   : jsc_value_function_call(deliver, G_TYPE_STRING, origin, G_TYPE_BOOLEAN, now, JSC_TYPE_VALUE, text,
                                             G_TYPE_NONE);
    // Whatever the page's resolver threw stays with this call; the page's own one never throws.
    jsc_context_clear_exception(context);
}

// The program's reply to one message (or the engine's note that it sent none).
void onReply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Sender> sender(static_cast<Sender*>(data));
    const bool lastAwaited = --messagesAwaitingReply() == 0;
    g_autoptr(GBytes) request = sender->text;
    g_autoptr(JSCValue) deliver = sender->deliver;
    g_autoptr(GError) failure = nullptr;
    g_autoptr(WebKitUserMessage) reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &failure);
    g_autoptr(WebKitFrame) frame = static_cast<WebKitFrame*>(g_weak_ref_get(&sender->frame));
    // The weak reference has done its work: the frame is held above, if it is still there.
    g_weak_ref_clear(&sender->frame);
    if (!frame) return;
    if (!reply && g_error_matches(failure, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE)) {
        refuseInPage(frame, sender->origin.c_str(), request);
        return;
    }
    if (!reply || g_strcmp0(webkit_user_message_get_name(reply), kReplyName) != 0) return;
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    const char* origin = nullptr;
    g_autoptr(GVariant) json = nullptr;
    g_autoptr(GVariant) text = nullptr;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(kReplyType))) {
        g_variant_get(parameters, "(@ay&s)", &json, &origin);
    } else if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(kReplyWithTextType))) {
        g_variant_get(parameters, "(@ay@ay&s)", &json, &text, &origin);
    } else {
        return;
    }
    g_autoptr(GBytes) payload = g_variant_get_data_as_bytes(json);
    g_autoptr(GBytes) beside = text ? g_variant_get_data_as_bytes(text) : nullptr;
    // A large reply's figures did not gain from running the reactions at once: it keeps the
    // engine's checkpoint.
    resolveInPage(frame, deliver, origin, lastAwaited && !beside, payload, beside);
}

// The host object's native side, called by its postMessage (kHostFactory) with the text, the
// posting document's origin and that document's deliver function.
void postMessage(JSCValue* message, const char* origin, JSCValue* deliver, gpointer data) {
    auto* binding = static_cast<FrameBinding*>(data);
    if (!jsc_value_is_string(message) || !jsc_value_is_function(deliver)) return;
    g_autoptr(WebKitWebPage) page = static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page));
    g_autoptr(WebKitFrame) frame = static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame));
    if (!page || !frame) return;
    if (!origin || !g_utf8_validate(origin, -1, nullptr)) return;
    const bool mainFrame = webkit_frame_is_main_frame(frame);
    if (!bridgeOrigin().empty() && (!mainFrame || bridgeOrigin() != origin)) {
        jsc_context_throw(jsc_value_get_context(message), kBridgeMissing);
        return;
    }
    g_autoptr(GBytes) text = jsc_value_to_string_as_bytes(message);
    // Floating, all three: the parameters sink the bytes, the message sinks the parameters,
    // and sending sinks the message.
    GVariant* parameters =
        g_variant_new("(bs@ay)", mainFrame, origin, g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, text, TRUE));
    // onReply clears and deletes it.
    auto* sender = new Sender{{}, origin, g_bytes_ref(text), JSC_VALUE(g_object_ref(deliver))};
    g_weak_ref_init(&sender->frame, frame);
    ++messagesAwaitingReply();
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kMessageName, parameters), nullptr, onReply,
                                         sender);
}

// Makes a document's host object from the native send function (postMessage above). It runs
// before any of the document's scripts, so every global it takes is the engine's own, and it
// keeps them: the page cannot change what the object does. postMessage sends a string as it
// is and anything else as JSON, with the origin of this document read as its own scripts
// read `location.origin`: `location` and its properties are unforgeable (own, not
// configurable), so no page script can change what they say. It is this document's origin,
// not the address being loaded: while a page's unload handlers run, the frame still shows
// that page. The frame is checked to be the top-level one on the native side, where the page
// cannot reach. The deliver function goes with every message: the reply runs it, and it
// hands the reply's text to this document's resolver only while the document's location
// still has the origin the program answers. The page may replace its own resolver; that
// only affects its own document, which the reply is for.
constexpr const char* kHostFactory = R"JS((function (send) {
  'use strict';
  const place = location;
  const page = globalThis;
  const stringify = JSON.stringify;
  const NotSerialisable = TypeError;
  // The engine runs the promise reactions of a resolver called from native code only at its
  // next microtask checkpoint, a main loop turn later, and the page's next call waits for
  // that. It runs a checkpoint as soon as the outermost event listener returns, so a reply
  // that no other message waits behind (`now`) is handed over from a listener on a target of
  // this closure's own: the page's reactions, often its next call, run before the reply's
  // handling ends. Replies with others behind them keep the one checkpoint for all of them.
  // What the resolver throws there is reported as any listener's exception is.
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Signal = Event;
  const relay = new EventTarget();
  let handOver = null;
  apply(EventTarget.prototype.addEventListener, relay, ['reply', function () {
    const settle = handOver;
    handOver = null;
    settle();
  }]);
  const deliver = function (origin, now, json, text) {
    if (place.origin !== origin) return;
    const resolve = page.__quorvelResolveDesktop;
    if (typeof resolve !== 'function') return;
    const settle = function () {
      if (text === undefined) resolve(json);
      else resolve(json, text);
    };
    if (!now) {
      settle();
      return;
    }
    handOver = settle;
    apply(dispatch, relay, [new Signal('reply')]);
  };
  return Object.freeze({
    postMessage(message) {
      const text = typeof message === 'string' ? message : stringify(message);
      if (typeof text !== 'string') throw new NotSerialisable('QuorvelDesktopHost.postMessage: not serialisable');
      send(text, place.origin, deliver);
    },
  });
}))JS";
static_assert(std::string_view(quorvel::bridge::kResolverName) == "__quorvelResolveDesktop",
              "kHostFactory calls the page's resolver by this name");

// A function of one argument, the note function, that wraps the asking functions of its
// global. It runs before any of the document's scripts, so Reflect.apply is the engine's own.
constexpr const char* kPermissionNoteWrapper = R"JS((function (note) {
  'use strict';
  const apply = Reflect.apply;
  const wrap = (owner, name, category) => {
    const original = owner && owner[name];
    if (typeof original !== 'function') return;
    const wrapped = {
      [name](...args) {
        note(category);
        return apply(original, this, args);
      },
    }[name];
    Object.defineProperty(owner, name, {value: wrapped, writable: true, configurable: true});
  };
  const prototypeOf = (name) => globalThis[name] && globalThis[name].prototype;
  wrap(globalThis.Notification, 'requestPermission', 'notifications');
  wrap(prototypeOf('Geolocation'), 'getCurrentPosition', 'geolocation');
  wrap(prototypeOf('Geolocation'), 'watchPosition', 'geolocation');
  wrap(prototypeOf('MediaDevices'), 'getUserMedia', 'media');
  wrap(prototypeOf('MediaDevices'), 'getDisplayMedia', 'media');
  wrap(prototypeOf('Clipboard'), 'read', 'clipboard');
  wrap(prototypeOf('Clipboard'), 'readText', 'clipboard');
}))JS";

void notePermissionRequest(const char* category, gpointer data) {
    auto* binding = static_cast<FrameBinding*>(data);
    g_autoptr(WebKitWebPage) page = static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page));
    g_autoptr(WebKitFrame) frame = static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame));
    g_autofree gchar* origin = page && frame ? currentOrigin(frame) : nullptr;
    if (!category || !origin || !g_utf8_validate(origin, -1, nullptr)) return;
    // Floating: the message sinks the parameters, and sending sinks the message.
    GVariant* parameters = g_variant_new("(ss)", category, origin);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kPermissionNoteName, parameters), nullptr,
                                         nullptr, nullptr);
}

FrameBinding* bindingOf(WebKitWebPage* page, WebKitFrame* frame) {
    auto* binding = new FrameBinding;
    g_weak_ref_init(&binding->page, page);
    g_weak_ref_init(&binding->frame, frame);
    return binding;
}

void wrapPermissionRequests(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame) {
    g_autoptr(JSCValue) note =
        jsc_value_new_function(context, "note", G_CALLBACK(notePermissionRequest), bindingOf(page, frame),
                               releaseBinding, G_TYPE_NONE, 1, G_TYPE_STRING);
    g_autoptr(JSCValue) wrapper = jsc_context_evaluate(context, kPermissionNoteWrapper, -1);
    if (jsc_value_is_function(wrapper)) {
        [[maybe_unused]] g_autoptr(JSCValue) done = jsc_value_function_call(wrapper, JSC_TYPE_VALUE, note, G_TYPE_NONE);
    }
    jsc_context_clear_exception(context);
}

void installHostObject(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    // The function owns the binding: releaseBinding runs when the function is collected.
    g_autoptr(JSCValue) send =
        jsc_value_new_function(context, "send", G_CALLBACK(postMessage), bindingOf(page, frame), releaseBinding,
                               G_TYPE_NONE, 3, JSC_TYPE_VALUE, G_TYPE_STRING, JSC_TYPE_VALUE);
    g_autoptr(JSCValue) factory = jsc_context_evaluate(context, kHostFactory, -1);
    g_autoptr(JSCValue) host =
        jsc_value_is_function(factory) ? jsc_value_function_call(factory, JSC_TYPE_VALUE, send, G_TYPE_NONE) : nullptr;
    jsc_context_clear_exception(context);
    if (host && jsc_value_is_object(host)) {
        g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
        jsc_value_object_define_property_data(global, "QuorvelDesktopHost", JSCValuePropertyFlags(0), host);
    }
    if (!webkit_frame_is_main_frame(frame)) wrapPermissionRequests(context, page, frame);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(WebKitWebProcessExtension*,
                                                                                       GVariant* data) {
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) bridgeOrigin() = g_variant_get_string(data, nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(installHostObject),
                     nullptr);
}
