/*
 * Reads the desktop clipboard for a paste and passes it to the page before the engine's own paste
 * runs. pasteFromClipboard starts one asynchronous read for each format on offer; their callbacks
 * fill a shared Reading and count down, and the last one sends the result to the hook that the
 * script from clipboardPasteScript sets up in the page. The engine's paste command follows, and
 * the script's listener puts the held content into that paste event. A read or a hand-over that
 * fails costs only its content, as the paste still runs.
 */
#include "webview/webkit/webkit_clipboard.hpp"

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "platform/glib_ptr.hpp"

namespace quorvel::webview {

namespace {

// What the clipboard held, handed over for the document's next paste event. It is kept for a
// moment only, so that it can never fill in a later paste of something else.
constexpr const char* kPasteScript = R"js(
(function () {
  'use strict';
  if (window.__quorvelHoldPaste) return;
  var held = null;
  var heldAt = 0;
  Object.defineProperty(window, '__quorvelHoldPaste', {
    value: function (clip) { held = clip; heldAt = Date.now(); }
  });
  window.addEventListener('paste', function (event) {
    var clip = held;
    held = null;
    if (!clip || Date.now() - heldAt > 3000 || typeof DataTransfer !== 'function') return;
    var data = new DataTransfer();
    if (typeof clip.text === 'string') data.setData('text/plain', clip.text);
    if (typeof clip.html === 'string') data.setData('text/html', clip.html);
    if (typeof clip.png === 'string') {
      var raw = atob(clip.png);
      var bytes = new Uint8Array(raw.length);
      for (var i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
      data.items.add(new File([bytes], 'image.png', { type: 'image/png' }));
    }
    Object.defineProperty(event, 'clipboardData', { value: data, configurable: true });
  }, true);
})();
)js";

constexpr const char* kHtml = "text/html";

// One reading of the clipboard for one paste, until it is handed to the page.
struct Reading {
    // A reference of its own, so the view outlasts the reads.
    GlibPtr<WebKitWebView> view;
    std::optional<std::string> text;
    std::optional<std::string> html;
    std::optional<std::string> png;  // Base64
    // Reads not yet done, plus one held by pasteFromClipboard while it starts them.
    int pending = 0;
};

void pasteNow(WebKitWebView* view) { webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE); }

// Consumes `reading`. A format that was not read gets no key, and the script tests each key's type
// before using it.
void handOver(Reading* reading) {
    GVariantDict clip;
    g_variant_dict_init(&clip, nullptr);
    if (reading->text) g_variant_dict_insert(&clip, "text", "s", reading->text->c_str());
    if (reading->html) g_variant_dict_insert(&clip, "html", "s", reading->html->c_str());
    if (reading->png) g_variant_dict_insert(&clip, "png", "s", reading->png->c_str());
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "clip", g_variant_dict_end(&clip));
    WebKitWebView* view = reading->view.get();
    // The paste follows once the page holds the clipboard, whether or not that worked.
    webkit_web_view_call_async_javascript_function(
        view, "if (window.__quorvelHoldPaste) window.__quorvelHoldPaste(clip);", -1, g_variant_dict_end(&arguments),
        nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer) {
            g_autoptr(GError) error = nullptr;
            g_autoptr(JSCValue) value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!value) g_debug("the clipboard did not reach the page: %s", error->message);
            pasteNow(WEBKIT_WEB_VIEW(source));
        },
        nullptr);
    // The dictionaries hold copies of the strings, and the pending call keeps the view, so nothing
    // refers to `reading` any more.
    delete reading;
}

void oneRead(Reading* reading) {
    // Each read has to end here, failed or not: a missing call would leave the count above zero,
    // and neither the paste nor the delete would happen.
    if (--reading->pending == 0) handOver(reading);
}

}  // namespace

const char* clipboardPasteScript() { return kPasteScript; }

void pasteFromClipboard(WebKitWebView* view) {
    GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view));
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
    const bool image = gdk_content_formats_contain_gtype(formats, GDK_TYPE_TEXTURE) ||
                       gdk_content_formats_contain_mime_type(formats, "image/png");
    const bool html = gdk_content_formats_contain_mime_type(formats, kHtml);
    const bool text = gdk_content_formats_contain_gtype(formats, G_TYPE_STRING);
    // Nothing the page could be handed: the engine pastes by itself, and the page's hook stays
    // untouched.
    if (!image && !html && !text) {
        pasteNow(view);
        return;
    }
    auto* reading = new Reading{GlibPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view)))};
    // With text and HTML on offer the count goes 1, 2, 3; the call at the end takes it to 2 and
    // the two callbacks to 0. Without the extra one, a read that ended before the next had started
    // would hand over too soon.
    reading->pending = 1;  // until every read has started
    if (text) {
        ++reading->pending;
        gdk_clipboard_read_text_async(
            clipboard, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* r = static_cast<Reading*>(data);
                g_autofree char* read = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
                if (read) r->text = read;
                oneRead(r);
            },
            reading);
    }
    if (html) {
        ++reading->pending;
        const char* mimeTypes[] = {kHtml, nullptr};
        gdk_clipboard_read_async(
            clipboard, mimeTypes, G_PRIORITY_DEFAULT, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* r = static_cast<Reading*>(data);
                g_autoptr(GInputStream) stream =
                    gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, nullptr);
                g_autoptr(GOutputStream) out = g_memory_output_stream_new_resizable();
                // Closing the target is part of the splice because the bytes can be taken only
                // from a closed memory stream.
                if (stream &&
                    g_output_stream_splice(out, stream,
                                           static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                                                 G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                                           nullptr, nullptr) >= 0) {
                    g_autoptr(GBytes) bytes = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(out));
                    gsize size = 0;
                    const auto* chars = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                    // A GVariant string has to be UTF-8, so HTML in another encoding, such as
                    // UTF-16, is dropped; any plain text that was read still reaches the page.
                    if (g_utf8_validate(chars, static_cast<gssize>(size), nullptr)) r->html = std::string(chars, size);
                }
                oneRead(r);
            },
            reading);
    }
    if (image) {
        ++reading->pending;
        gdk_clipboard_read_texture_async(
            clipboard, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* r = static_cast<Reading*>(data);
                g_autoptr(GdkTexture) texture =
                    gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, nullptr);
                if (texture) {
                    // Whatever image type the other program offered, the page gets a PNG, as in
                    // browsers.
                    g_autoptr(GBytes) png = gdk_texture_save_to_png_bytes(texture);
                    gsize size = 0;
                    const auto* bytes = static_cast<const guchar*>(g_bytes_get_data(png, &size));
                    // The dictionary carries the image as a string, which the script turns back
                    // into bytes with atob.
                    g_autofree gchar* encoded = g_base64_encode(bytes, size);
                    r->png = encoded;
                }
                oneRead(r);
            },
            reading);
    }
    // Gives up the starter's own count. `reading` may be deleted by this call, so nothing may use
    // it afterwards.
    oneRead(reading);
}

}  // namespace quorvel::webview
