/*
 * Turns a drag of files over a web view into File objects that a page's drop listener can read. A
 * motion controller on the view notices a drag, reads its file list asynchronously and passes the
 * encoded contents to a script in a separate script world. That script holds them until the
 * engine's own drop event arrives, then stops that event and dispatches a new one carrying the
 * files. When the drag leaves, the program forgets which drag it read and the script shortens the
 * time its files stay usable. The script has to be in the document before a drag enters, as the
 * calls into it do nothing where its functions are missing.
 */
#include "webview/webkit/webkit_file_drop.hpp"

#include <gtk/gtk.h>

#include <string>

namespace quorvel::webview {

namespace {

// The injected script and the calls below must name the same world, since the functions the script
// puts on window exist only in the world it ran in.
constexpr const char* kWorld = "quorvel-file-drop";
// The files of one drag are read into memory; a drag of more than this hands the page the
// engine's drop unchanged.
constexpr goffset kMostBytes = goffset{64} * 1024 * 1024;
// Ten minutes, 600,000 ms: an upper limit for a drag that stays over the view, since leaving cuts
// the remaining time to one second.
constexpr int kDragLastsMs = 10 * 60 * 1000;

// The capturing listener on window runs before the listeners of the elements below it, so it can
// stop the engine's event in time. The event it dispatches passes through the same listener again,
// but is untrusted and finds the held list emptied, so it goes on to the page instead of looping.
constexpr const char* kDropScript = R"js(
(function () {
  'use strict';
  if (window.__quorvelHoldDrop) return;
  var held = [];
  var heldUntil = 0;
  // The files by their place in the drag ({"0": {...}, "1": {...}}), or none once the drag
  // has left the view; `keep`: for how many milliseconds a drop may still take them.
  window.__quorvelHoldDrop = function (files, keep) {
    held = Object.keys(files || {}).sort(function (a, b) { return a - b; }).map(function (k) { return files[k]; });
    heldUntil = Date.now() + keep;
  };
  // The drag left the view, or dropped there: the engine's drop event follows within moments.
  window.__quorvelDragLeft = function () { heldUntil = Math.min(heldUntil, Date.now() + 1000); };
  window.addEventListener('drop', function (event) {
    var files = held;
    var native = event.dataTransfer;
    held = [];
    // A drop of files from another program: the engine lists their addresses and gives no File.
    if (!event.isTrusted || !files.length || Date.now() > heldUntil || !native || native.files.length ||
        Array.prototype.indexOf.call(native.types, 'text/uri-list') < 0) return;
    event.stopImmediatePropagation();
    event.preventDefault();
    var data = new DataTransfer();
    ['text/uri-list', 'text/plain'].forEach(function (type) {
      var value = native.getData(type);
      if (value) data.setData(type, value);
    });
    files.forEach(function (f) {
      var raw = atob(f.base64);
      var bytes = new Uint8Array(raw.length);
      for (var i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
      data.items.add(new File([bytes], f.name, { type: f.type }));
    });
    event.target.dispatchEvent(new DragEvent('drop', {
      bubbles: true, cancelable: true, composed: true, dataTransfer: data,
      clientX: event.clientX, clientY: event.clientY, screenX: event.screenX, screenY: event.screenY,
      ctrlKey: event.ctrlKey, shiftKey: event.shiftKey, altKey: event.altKey, metaKey: event.metaKey
    }));
  }, true);
})();
)js";

// Hands the files of a drag to the drop script of `view`'s page, as an array of
// {uri, name, type, base64}; none when the drag holds anything that is not a readable file.
// They are kept for `keep` milliseconds.
void handFiles(WebKitWebView* view, const GSList* files, int keep) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a{sv}"));
    int index = 0;
    goffset total = 0;
    // All or nothing: one entry that fails leaves the page with the engine's drop rather than with
    // part of the files. A null list starts out as failed and so clears what the script held.
    bool whole = files != nullptr;
    for (const GSList* each = files; each && whole; each = each->next) {
        GFile* file = G_FILE(each->data);
        gchar* contents = nullptr;
        gsize size = 0;
        g_autoptr(GFileInfo) info =
            g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
                              G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
        if (!info || g_file_info_get_file_type(info) != G_FILE_TYPE_REGULAR) {
            whole = false;
            break;
        }
        // The size is added before the contents are loaded, so a file that breaks the limit is
        // never read. With files of 40 and 30 MiB the total reaches 70, the second is not loaded
        // and the first is dropped too; exactly 64 MiB still passes.
        total += g_file_info_get_size(info);
        if (total > kMostBytes || !g_file_load_contents(file, nullptr, &contents, &size, nullptr, nullptr)) {
            whole = false;
            break;
        }
        g_autofree gchar* uri = g_file_get_uri(file);
        g_autofree gchar* name = g_file_get_basename(file);
        g_autofree gchar* guessed =
            g_content_type_guess(name, reinterpret_cast<const guchar*>(contents), size, nullptr);
        g_autofree gchar* mime = g_content_type_get_mime_type(guessed);
        // A GVariant string must be valid UTF-8, which file bytes need not be; the script turns
        // the base64 back into bytes.
        g_autofree gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(contents), size);
        g_free(contents);
        GVariantDict entry;
        g_variant_dict_init(&entry, nullptr);
        g_variant_dict_insert(&entry, "uri", "s", uri);
        g_variant_dict_insert(&entry, "name", "s", name);
        g_variant_dict_insert(&entry, "type", "s", mime ? mime : "application/octet-stream");
        g_variant_dict_insert(&entry, "base64", "s", encoded);
        // The keys are the places in the drag as text. The script sorts them as numbers, so "10"
        // comes after "9".
        const std::string key = std::to_string(index++);
        g_variant_builder_add(&list, "{sv}", key.c_str(), g_variant_dict_end(&entry));
    }
    if (!whole) {
        // Frees the entries gathered so far; the fresh builder then ends as an empty dictionary,
        // which the script takes as no files.
        g_variant_builder_clear(&list);
        g_variant_builder_init(&list, G_VARIANT_TYPE("a{sv}"));
    }
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "files", g_variant_builder_end(&list));
    g_variant_dict_insert(&arguments, "keep", "i", keep);
    webkit_web_view_call_async_javascript_function(
        view, "if (window.__quorvelHoldDrop) window.__quorvelHoldDrop(files, keep);", -1,
        g_variant_dict_end(&arguments), kWorld, nullptr, nullptr, nullptr, nullptr);
}

// What the view's drop controller follows: the view, and the drag whose files were read
// (only compared, never used: it ends with its drag). Freed with the controller.
struct FollowedDrags {
    WebKitWebView* view;
    const GdkDrop* read = nullptr;
};

// A drag comes over the view: the files it carries, read once per drag.
void onDragEnter(GtkDropControllerMotion* motion, double, double, gpointer data) {
    GdkDrop* drop = gtk_drop_controller_motion_get_drop(motion);
    auto* followed = static_cast<FollowedDrags*>(data);
    WebKitWebView* view = followed->view;
    // Motion events come here too, so this check ends the repeated calls for a drag already read.
    if (!drop || followed->read == drop) return;
    // Noted before the read starts, so motion during the read does not start a second one.
    followed->read = drop;
    if (!gdk_content_formats_contain_gtype(gdk_drop_get_formats(drop), GDK_TYPE_FILE_LIST)) {
        handFiles(view, nullptr, 0);
        return;
    }
    // The extra reference keeps the view alive until the read ends, and the callback releases it.
    // A failed read yields a null list, which clears the held files.
    gdk_drop_read_value_async(
        drop, GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer target) {
            g_autoptr(WebKitWebView) view = WEBKIT_WEB_VIEW(target);
            const GValue* value = gdk_drop_read_value_finish(GDK_DROP(source), result, nullptr);
            const GSList* files = value ? static_cast<const GSList*>(g_value_get_boxed(value)) : nullptr;
            // Held while the drag lasts: leaving the view says when it ended.
            handFiles(view, files, kDragLastsMs);
        },
        g_object_ref(view));
}

}  // namespace

const char* fileDropWorld() { return kWorld; }
const char* fileDropScript() { return kDropScript; }

void followFileDrops(WebKitWebView* view) {
    // This kind of controller watches a drag without accepting it, so the drop itself still goes
    // to the engine.
    GtkEventController* motion = gtk_drop_controller_motion_new();
    auto* followed = new FollowedDrags{view};
    g_object_weak_ref(
        G_OBJECT(motion), [](gpointer data, GObject*) { delete static_cast<FollowedDrags*>(data); }, followed);
    g_signal_connect(motion, "enter", G_CALLBACK(onDragEnter), followed);
    g_signal_connect(motion, "motion", G_CALLBACK(onDragEnter), followed);
    g_signal_connect(motion, "leave", G_CALLBACK(+[](GtkDropControllerMotion*, gpointer data) {
                         auto* drags = static_cast<FollowedDrags*>(data);
                         WebKitWebView* left = drags->view;
                         // Lets a drag that comes back over the view be read again.
                         drags->read = nullptr;
                         webkit_web_view_evaluate_javascript(left, "if (window.__quorvelDragLeft) __quorvelDragLeft();",
                                                             -1, kWorld, nullptr, nullptr, nullptr, nullptr);
                     }),
                     followed);
    // The view takes ownership of the controller, so the controller and its record go with the
    // view.
    gtk_widget_add_controller(GTK_WIDGET(view), motion);
}

}  // namespace quorvel::webview
