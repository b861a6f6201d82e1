/*
 * Wraps a window's content in an overlay and ties the engine's requests to the prompts, dialogs,
 * popups and labels that answer them. attachPageFeatures() first lays out the widgets, then
 * attaches a WindowFeatures record to the window, and last fills that record with subscriptions
 * whose handlers use the helpers in it. Most handlers ask asksIn() whether the view belongs to
 * their window before they act. Helpers and subscriptions share the record's lifetime, while the
 * services are held by reference or pointer and must outlive the window.
 */
#include "browser_ui/page_features.hpp"

#include <memory>

#include "browser_ui/browser_keys.hpp"
#include "browser_ui/client_certificate_prompt.hpp"
#include "browser_ui/download_list.hpp"
#include "browser_ui/link_status.hpp"
#include "browser_ui/outside_link_prompt.hpp"
#include "browser_ui/page_notifications.hpp"
#include "browser_ui/page_question.hpp"
#include "browser_ui/permission_prompt.hpp"
#include "browser_ui/popup_window.hpp"
#include "browser_ui/script_dialog.hpp"
#include "browser_ui/sign_in_prompt.hpp"
#include "browser_ui/widget_helpers.hpp"
#include "browser_ui/window_closing.hpp"
#include "browser_ui/window_notice.hpp"

namespace quorvel {

namespace {

// What the window keeps for its features; released with the window.
struct WindowFeatures {
    // Members are destroyed from last to first, so the order matters: the subscriptions stand
    // after the helpers their handlers use, and hoveredLinks after linkStatus, so that a handler
    // is gone before its helper.
    OutsideLinkPrompts prompts;
    PermissionPrompts permissions;
    std::unique_ptr<ClientCertificatePrompts> certificates;  // null: none is offered
    // Null without a notifier service and in windows other than the main one.
    std::unique_ptr<PageNotifications> notifications;
    webview::Subscription outsideLinks;
    webview::Subscription popups;
    webview::Subscription permissionRequests;
    webview::Subscription pageNotifications;
    webview::Subscription scriptDialogs;
    webview::Subscription certificateRequests;
    webview::Subscription pinRequests;
    webview::Subscription signIns;
    std::unique_ptr<LinkStatus> linkStatus;
    webview::Subscription hoveredLinks;
};
inline constexpr ObjectKey<WindowFeatures> kFeaturesKey{"quorvel-page-features"};

// True when the view `display` shows in `window`: what it asks is asked there.
bool asksIn(GtkWindow* window, const void* display) {
    // A null display belongs to no window. The window is looked up at the time of the request, not
    // when the handler was connected. The cast is there because the lookup takes a non-const
    // pointer.
    return display && questionPlaceOf(const_cast<void*>(display)).window == window;
}

}  // namespace

GtkOverlay* attachPageFeatures(GtkWindow* window, GtkWidget* content, const PageFeatureServices& services,
                               const WindowPage& page) {
    auto* overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_overlay_set_child(overlay, content);
    // A download shows in the window of the view that started it; one whose view is unknown,
    // in the main window.
    const bool main = page.main;
    // The callback holds copies of the window pointer and the flag, since it runs long after this
    // function has returned and `page` may be gone. An overlay draws its children in the order
    // they were added, so what is added later lies over the download list.
    gtk_overlay_add_overlay(overlay, createDownloadList(services.downloads, services.launcher, services.fileManager,
                                                        [window, main](const webview::DownloadItem& item) {
                                                            return item.display ? asksIn(window, item.display) : main;
                                                        }));
    gtk_window_set_child(window, GTK_WIDGET(overlay));
    attachBrowserKeys(window, overlay, {page.view, services.decisions, services.zoomOrigin, services.toolkitInspector});
    askBeforeClosing(window, page.view, page.main);
    attachWindowNotice(window, overlay);

    // Attached before any subscription is made, because the handlers capture this address and the
    // window keeps the record there. The initializers follow the order of the fields: two prompt
    // helpers, two null pointers, eight empty subscriptions, the link label and its subscription.
    // A new field needs its entry at the same place.
    WindowFeatures* features = &attach(window, kFeaturesKey,
                                       std::unique_ptr<WindowFeatures>(new WindowFeatures{
                                           OutsideLinkPrompts(overlay, services.decisions, services.launcher),
                                           PermissionPrompts(overlay, services.decisions),
                                           nullptr,
                                           nullptr,
                                           {},
                                           {},
                                           {},
                                           {},
                                           {},
                                           {},
                                           {},
                                           {},
                                           std::make_unique<LinkStatus>(overlay),
                                           {}}));
    // Matches the subscription further down, which is made for the main window alone: a second
    // window listening would show the same notification twice.
    if (services.notifier && page.main) {
        features->notifications = std::make_unique<PageNotifications>(window, *services.notifier);
    }
    features->outsideLinks = services.engine.onOutsideLink([window, features](const webview::OutsideLink& link) {
        if (asksIn(window, link.display)) features->prompts.request(link);
    });
    // Captures the address of the caller's services, not a copy, and hands the same object on to
    // the popup's window.
    features->popups =
        services.engine.onPopup([window, services = &services](std::shared_ptr<webview::PopupPage> opened) {
            // Checked before the move below, which empties `opened`. One window holds the opener,
            // so the popup opens once although several windows hear of it.
            if (asksIn(window, opened->opener())) {
                openPopupWindow(gtk_window_get_application(window), window, std::move(opened), services);
            }
        });
    features->permissionRequests =
        services.engine.onPermissionRequest([window, features](std::shared_ptr<webview::PermissionRequest> request) {
            // The request is shared by the handlers of all windows; the one that shows the view
            // passes it on, the others let their reference go.
            if (asksIn(window, request->display())) features->permissions.request(std::move(request));
        });
    // Every window listens to the engine, which speaks for all views: each window takes only
    // what its own views ask. Notifications name no view; the main window shows them all.
    if (page.main) {
        features->pageNotifications =
            services.engine.onNotification([features](const std::shared_ptr<webview::PageNotification>& notification) {
                // The main window subscribes even when there is no notifier, and the notification
                // is then ignored.
                if (features->notifications) features->notifications->show(notification);
            });
    }
    // Captures the window alone: the dialog needs nothing from the record.
    features->scriptDialogs = services.engine.onScriptDialog([window](webview::ScriptDialogRequest request) {
        if (asksIn(window, request.display)) showScriptDialog(std::move(request));
    });
    // Without this service `certificates` stays null and neither subscription is made, which is
    // why the two handlers below use the pointer without a check.
    if (services.certificateChoices) {
        // Made before the subscriptions, so that a request finds it in place.
        features->certificates = std::make_unique<ClientCertificatePrompts>(
            overlay, *services.certificateChoices, services.certificateStore, services.certificateFileDialog);
        features->certificateRequests = services.engine.onClientCertificateRequest(
            [window, features](std::shared_ptr<webview::ClientCertificateRequest> request) {
                if (asksIn(window, request->display())) features->certificates->request(std::move(request));
            });
        // Goes to the same object as the certificate requests, since a PIN is asked for in the
        // course of using a certificate.
        features->pinRequests =
            services.engine.onCertificatePinRequest([window, features](webview::CertificatePinRequest request) {
                if (asksIn(window, request.display)) features->certificates->requestPin(std::move(request));
            });
    }
    features->signIns = services.engine.onSignIn([window](webview::SignInQuestion question) {
        if (asksIn(window, question.display)) askSignIn(std::move(question));
    });
    features->hoveredLinks = services.engine.onLinkHovered([window, features](const webview::HoveredLink& link) {
        // An empty address is passed on too: that is how the label learns that the pointer has
        // left the link.
        if (asksIn(window, link.display)) features->linkStatus->hover(link.url);
    });
    // The window owns the overlay; the caller gets a plain pointer, for laying more over the page.
    return overlay;
}

}  // namespace quorvel
