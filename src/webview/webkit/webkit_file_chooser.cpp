#include "webview/webkit/webkit_file_chooser.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/glib_ptr.hpp"
#include "platform/gtk/i18n.hpp"
#include "webview/file_accept.hpp"

namespace quorvel::webview {

namespace {

// WebKit hands over only the media types of the input's accept list ("image/*, .md" arrives
// as "image/*"), and no other part of the request names the input. The list is read from the
// input itself, which has the focus once it was clicked or pressed: from a world of the
// program's own, out of the page scripts' reach, in the top-level document.
constexpr const char* kWorld = "quorvel-file-chooser";
constexpr const char* kReadAccept = R"js((() => {
  let e = document.activeElement;
  while (e && e.shadowRoot && e.shadowRoot.activeElement) e = e.shadowRoot.activeElement;
  return e && e.localName === 'input' && e.type === 'file' ? e.accept : null;
})())js";

std::vector<std::string> mediaTypesOf(WebKitFileChooserRequest* request) {
    std::vector<std::string> types;
    const gchar* const* given = webkit_file_chooser_request_get_mime_types(request);
    for (const gchar* const* type = given; type && *type; ++type) {
        g_autofree gchar* lower = g_ascii_strdown(*type, -1);
        types.emplace_back(lower);
    }
    return types;
}

// The accept list of the focused input when it is the input asking: its media types are the
// ones WebKit gave (an input that is not focused, one in a frame or one a script clicked
// leaves another element focused). Otherwise WebKit's media types alone.
AcceptedFiles acceptedBy(WebKitFileChooserRequest* request, const char* focusedAccept) {
    const std::vector<std::string> given = mediaTypesOf(request);
    if (focusedAccept) {
        AcceptedFiles focused = parseAccept(focusedAccept);
        if (focused.mediaTypes == given) return focused;
    }
    std::string joined;
    for (const std::string& type : given) joined += type + ",";
    return parseAccept(joined);
}

void addFilters(GtkFileChooser* chooser, const AcceptedFiles& accepted) {
    if (!accepted.empty()) {
        g_autoptr(GtkFileFilter) filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, acceptedFilesLabel(accepted).c_str());
        for (const std::string& type : accepted.mediaTypes) gtk_file_filter_add_mime_type(filter, type.c_str());
        for (const std::string& extension : accepted.extensions) gtk_file_filter_add_suffix(filter, extension.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    g_autoptr(GtkFileFilter) all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, _("All files"));
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
    // The page's types first: what it asked for is what the user most likely wants.
    if (!accepted.empty()) {
        g_autoptr(GListModel) filters = gtk_file_chooser_get_filters(chooser);
        g_autoptr(GtkFileFilter) first = GTK_FILE_FILTER(g_list_model_get_item(filters, 0));
        gtk_file_chooser_set_filter(chooser, first);
    }
}

// The local paths of the chosen files, null-terminated; a location without one (sftp://, ...)
// is left out.
GStrv chosenPaths(GtkFileChooser* chooser) {
    g_autoptr(GStrvBuilder) paths = g_strv_builder_new();
    g_autoptr(GListModel) files = gtk_file_chooser_get_files(chooser);
    for (guint i = 0; files && i < g_list_model_get_n_items(files); ++i) {
        g_autoptr(GFile) file = G_FILE(g_list_model_get_item(files, i));
        g_autofree char* path = g_file_get_path(file);
        if (path) g_strv_builder_add(paths, path);
    }
    return g_strv_builder_end(paths);
}

void onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    // The request's reference, taken when the dialog was shown.
    g_autoptr(WebKitFileChooserRequest) request = WEBKIT_FILE_CHOOSER_REQUEST(data);
    g_auto(GStrv) paths = response == GTK_RESPONSE_ACCEPT ? chosenPaths(GTK_FILE_CHOOSER(dialog)) : nullptr;
    if (paths && *paths) {
        webkit_file_chooser_request_select_files(request, paths);
    } else {
        webkit_file_chooser_request_cancel(request);
    }
    g_signal_handlers_disconnect_by_data(dialog, data);
    gtk_native_dialog_destroy(dialog);
    // The dialog's own reference, taken when it was made.
    g_object_unref(dialog);
}

void showDialog(WebKitWebView* view, WebKitFileChooserRequest* request, const AcceptedFiles& accepted) {
    const bool several = webkit_file_chooser_request_get_select_multiple(request) != FALSE;
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(several ? _("Open Files") : _("Open File"),
                                                               GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr,
                                                               GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, several);
    addFilters(chooser, accepted);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), g_object_ref(request));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// How long the dialog waits for the input's accept list: a page busy in a script after the
// click would otherwise keep it from opening. Without the list it filters by WebKit's types.
constexpr guint kAcceptWaitMs = 1000;

// One request on its way to its dialog, which opens once: with the accept list, or without it
// when the list is late.
struct Opening {
    GlibPtr<WebKitWebView> view;
    GlibPtr<WebKitFileChooserRequest> request;
    bool shown = false;

    void show(const char* focusedAccept) {
        if (std::exchange(shown, true)) return;
        showDialog(view.get(), request.get(), acceptedBy(request.get(), focusedAccept));
    }
};

// TRUE: the program's dialog answers the request, not WebKit's own.
gboolean onRunFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
    auto opening = std::make_shared<Opening>(
        Opening{GlibPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view))),
                GlibPtr<WebKitFileChooserRequest>(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)))});
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kAcceptWaitMs,
        [](gpointer data) {
            (*static_cast<std::shared_ptr<Opening>*>(data))->show(nullptr);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Opening>(opening),
        [](gpointer data) { delete static_cast<std::shared_ptr<Opening>*>(data); });
    webkit_web_view_evaluate_javascript(
        view, kReadAccept, -1, kWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Opening>> waiting(static_cast<std::shared_ptr<Opening>*>(data));
            g_autoptr(JSCValue) value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            g_autofree char* accept = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
            (*waiting)->show(accept);
        },
        new std::shared_ptr<Opening>(opening));
    return TRUE;
}

}  // namespace

void connectFileChooser(WebKitWebView* view) {
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(onRunFileChooser), nullptr);
}

}  // namespace quorvel::webview
