/*
 * Carries a WebKit download from its start to its reported outcome, and makes the context menu's
 * save items start downloads whose place the user picks. wrapDownload builds the transfer;
 * listen() connects it to WebKit's signals, after which onDecide asks the listener for a path,
 * setDestination() or cancel() answers, and onFinished closes. A download chosen from the menu is
 * marked on its page by downloadChosen, and onDecide takes that mark to tell the listener who
 * chooses the place. From listen() until the end the transfer owns itself, so callers may drop
 * their pointers.
 */
#include "webview/webkit/webkit_downloads.hpp"

#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "platform/glib_ptr.hpp"
#include "platform/i18n.hpp"
#include "webview/webkit/webkit_page.hpp"

namespace quorvel::webview {

namespace {

class WebKitDownloadTransfer final : public DownloadTransfer,
                                     public std::enable_shared_from_this<WebKitDownloadTransfer> {
public:
    WebKitDownloadTransfer(WebKitDownload* download, WebKitPageHost& host, WebKitWebView* shownBy)
        : download_(WEBKIT_DOWNLOAD(g_object_ref(download))), host_(host) {
        // A file already at the destination makes the download fail instead of being replaced.
        webkit_download_set_allow_overwrite(download_.get(), FALSE);
        // Weak, so that a running download does not keep a closed view alive.
        g_weak_ref_init(&shownBy_, shownBy);
    }
    ~WebKitDownloadTransfer() override {
        g_signal_handlers_disconnect_by_data(download_.get(), this);
        g_weak_ref_clear(&shownBy_);
    }
    WebKitDownloadTransfer(const WebKitDownloadTransfer&) = delete;
    WebKitDownloadTransfer& operator=(const WebKitDownloadTransfer&) = delete;

    std::string sourceUrl() const override {
        WebKitURIRequest* request = webkit_download_get_request(download_.get());
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        return uri ? uri : "";
    }
    NativeView view() const override {
        // Alive while a window shows it; those who ask only compare it or find its window now.
        g_autoptr(GObject) view = G_OBJECT(g_weak_ref_get(const_cast<GWeakRef*>(&shownBy_)));
        return view ? GTK_WIDGET(view) : nullptr;
    }
    // False until onDecide has run, so it means something only from destinationNeeded on.
    bool userChoosesPlace() const override { return userChooses_; }

    // Call it once, on an object owned by a shared_ptr: shared_from_this() throws otherwise, and a
    // second call would connect each handler again. The events are stored first so that the
    // handlers can count on them.
    void listen(DownloadEvents events) override {
        events_ = std::move(events);
        // The transfer keeps itself alive until the download has ended.
        self_ = shared_from_this();
        g_signal_connect(download_.get(), "decide-destination", G_CALLBACK(&WebKitDownloadTransfer::onDecide), this);
        g_signal_connect(download_.get(), "notify::estimated-progress", G_CALLBACK(&WebKitDownloadTransfer::onProgress),
                         this);
        g_signal_connect(download_.get(), "failed", G_CALLBACK(&WebKitDownloadTransfer::onFailed), this);
        g_signal_connect(download_.get(), "finished", G_CALLBACK(&WebKitDownloadTransfer::onFinished), this);
    }
    void setDestination(const std::string& path) override {
        webkit_download_set_destination(download_.get(), path.c_str());
    }
    // WebKit reports a cancel as "failed" and then "finished", so the listener hears of it as a
    // failure.
    void cancel() override { webkit_download_cancel(download_.get()); }

private:
    static gboolean onDecide(WebKitDownload*, const char* suggested, gpointer data) {
        auto* self = static_cast<WebKitDownloadTransfer*>(data);
        // Marked by the page whose menu started it, by the time the response has arrived.
        WebKitPageState* page = self->host_.pageOf(webkit_download_get_web_view(self->download_.get()));
        // Taken before destinationNeeded runs, since its listener may ask userChoosesPlace().
        self->userChooses_ = page && page->takeUserPlacesDownload(self->download_.get());
        std::string name = suggested ? suggested : "";
        // A name the page recorded for this download wins over the one WebKit suggests.
        if (std::optional<std::string> released =
                page ? page->takeReleasedDownloadName(self->download_.get()) : std::nullopt)
            name = std::move(*released);
        // TRUE without a destination yet: WebKit waits for setDestination() or cancel().
        if (self->events_.destinationNeeded) {
            self->events_.destinationNeeded(name);
        } else {
            // With nobody to name a path the download would wait for ever.
            webkit_download_cancel(self->download_.get());
        }
        return TRUE;
    }
    static void onProgress(WebKitDownload* download, GParamSpec*, gpointer data) {
        auto* self = static_cast<WebKitDownloadTransfer*>(data);
        if (self->events_.progress) self->events_.progress(webkit_download_get_estimated_progress(download));
    }
    static void onFailed(WebKitDownload*, GError* error, gpointer data) {
        auto* self = static_cast<WebKitDownloadTransfer*>(data);
        // Remembered so that the "finished" that follows does not report a second outcome; self_
        // stays until then.
        self->failed_ = true;
        if (self->events_.failed) self->events_.failed(error ? error->message : "failed");
    }
    // Comes after "failed" too; only then has the download ended.
    static void onFinished(WebKitDownload*, gpointer data) {
        auto* self = static_cast<WebKitDownloadTransfer*>(data);
        // Holds the object until this function returns. Clearing self_ without it could free the
        // object under the lines below, as self_ may be the last owner.
        std::shared_ptr<WebKitDownloadTransfer> keep = std::move(self->self_);
        g_signal_handlers_disconnect_by_data(self->download_.get(), self);
        if (self->failed_) return;
        if (std::optional<std::string> shortfall = self->shortfall()) {
            if (self->events_.failed) self->events_.failed(*shortfall);
        } else if (self->events_.finished) {
            self->events_.finished();
        }
    }

    // WebKit reports a download the server cut off half way as finished. The response said
    // how long the file is (unless it came compressed, when the bytes received are more
    // than were sent): fewer bytes than that are a failure, not a file.
    std::optional<std::string> shortfall() const {
        WebKitURIResponse* response = webkit_download_get_response(download_.get());
        if (!response) return std::nullopt;
        const guint64 expected = webkit_uri_response_get_content_length(response);
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
        const char* encoding = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
        const guint64 received = webkit_download_get_received_data_length(download_.get());
        // A length of 0 means the response named none, so nothing can be compared. 400 bytes
        // received of 1000 expected is a shortfall, 1000 of 1000 is not; with "gzip" the check is
        // skipped whatever the counts.
        if (expected == 0 || received >= expected || (encoding && g_ascii_strcasecmp(encoding, "identity") != 0)) {
            return std::nullopt;
        }
        return "the server ended the download early (" + std::to_string(received) + " of " + std::to_string(expected) +
               " bytes)";
    }

    GlibPtr<WebKitDownload> download_;
    // Not owned: the host has to outlive the transfer's signal handlers, as onDecide uses it.
    WebKitPageHost& host_;
    GWeakRef shownBy_;
    bool userChooses_ = false;
    DownloadEvents events_;
    std::shared_ptr<WebKitDownloadTransfer> self_;
    bool failed_ = false;
};

struct SaveItem {
    WebKitContextMenuAction stock;
    const char* label;
    const char* (*uriOf)(WebKitHitTestResult*);
};

// N_ only marks the labels for translation; _() looks them up when the menu is built, in the
// language then in use.
const SaveItem kSaveItems[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, N_("Save Image As…"), webkit_hit_test_result_get_image_uri},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, N_("Download Linked File"), webkit_hit_test_result_get_link_uri},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, N_("Download Video"), webkit_hit_test_result_get_media_uri},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, N_("Download Audio"), webkit_hit_test_result_get_media_uri},
};

void downloadChosen(GSimpleAction*, GVariant* target, gpointer data) {
    auto* page = static_cast<WebKitPageState*>(data);
    if (!page->view()) return;
    WebKitDownload* download = webkit_web_view_download_uri(page->view(), g_variant_get_string(target, nullptr));
    // Marked before the response arrives, so the place is asked for when it is decided.
    page->markUserPlacesDownload(download);
    // webkit_web_view_download_uri returned a reference of our own, needed here only for the
    // marking.
    g_object_unref(download);
}

}  // namespace

std::shared_ptr<DownloadTransfer> wrapDownload(WebKitDownload* download, WebKitPageHost& host, WebKitWebView* shownBy) {
    return std::make_shared<WebKitDownloadTransfer>(download, host, shownBy);
}

// Swaps each stock save item for one at the same position, so the count and the indexes stay valid
// during the loop. Other items stay, as does a save item for which the hit has no address.
void replaceContextMenuSaveItems(WebKitPageState& page, WebKitContextMenu* menu, WebKitHitTestResult* hit) {
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        const WebKitContextMenuAction stock = webkit_context_menu_item_get_stock_action(item);
        for (const SaveItem& save : kSaveItems) {
            const char* uri = save.stock == stock ? save.uriOf(hit) : nullptr;
            if (!uri) continue;
            // Each replacement shares this name and handler; the address travels as the item's
            // target, which downloadChosen reads.
            g_autoptr(GSimpleAction) action = g_simple_action_new("quorvel-save", G_VARIANT_TYPE_STRING);
            // The page outlives its menu; the action's handler runs while the menu shows.
            g_signal_connect(action, "activate", G_CALLBACK(downloadChosen), &page);
            WebKitContextMenuItem* replacement =
                webkit_context_menu_item_new_from_gaction(G_ACTION(action), _(save.label), g_variant_new_string(uri));
            webkit_context_menu_remove(menu, item);
            webkit_context_menu_insert(menu, replacement, static_cast<gint>(i));
            break;
        }
    }
}

}  // namespace quorvel::webview
