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
#include "platform/i18n.hpp"

namespace quorvel {

namespace {

// While a question over the window leaves its page free to run, nothing the user does reaches
// the page, so the engine would not see it hang: the page is asked now and then whether it
// still answers, and one that does not is reported as any stuck page is.
class AnswerWatch {
public:
    explicit AnswerWatch(std::function<webview::Page*()> page) : page_(std::move(page)) {}
    ~AnswerWatch() { watch(false); }
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    void watch(bool on) {
        if (!on) {
            if (timer_) g_source_remove(std::exchange(timer_, 0));
            return;
        }
        if (timer_) return;
        check(this);
        timer_ = g_timeout_add_seconds(kEverySeconds, &AnswerWatch::check, this);
    }

private:
    static constexpr guint kEverySeconds = 1;
    static gboolean check(gpointer data) {
        auto* self = static_cast<AnswerWatch*>(data);
        if (webview::Page* page = self->page_ ? self->page_() : nullptr) page->checkAnswering();
        return G_SOURCE_CONTINUE;
    }
    std::function<webview::Page*()> page_;
    guint timer_ = 0;
};

// What the window keeps for its features; released with the window.
struct WindowFeatures {
    GtkWindow* window;
    const PageFeatureServices& services;
    OutsideLinkPrompts prompts;
    PermissionPrompts permissions;
    std::unique_ptr<ClientCertificatePrompts> certificates;  // null: none is offered
    std::unique_ptr<PageNotifications> notifications;
    std::unique_ptr<LinkStatus> linkStatus;
    webview::Subscription pageNotifications;
    std::vector<webview::Subscription> page;  // on the page the window shows
    std::shared_ptr<AnswerWatch> answerWatch;
};
inline constexpr ObjectKey<WindowFeatures> kFeaturesKey{"quorvel-page-features"};

// The held notice's buttons, for tests.
constexpr const char* kHeldAllowName = "held-allow";
constexpr const char* kHeldAlwaysAllowName = "held-always-allow";

// True when `view` shows in `window`. A page's view is out of its window only on its way in or
// out (the main window between two views); what it asks then is not seen, and is dropped.
bool showsIn(GtkWindow* window, NativeView view) { return view && questionPlaceOf(view).window == window; }

}  // namespace

GtkOverlay* attachPageFeatures(GtkWindow* window, GtkWidget* content, const PageFeatureServices& services,
                               const WindowPage& page) {
    auto* overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_overlay_set_child(overlay, content);
    // A download shows in the window of the page that reported it; one whose view is
    // unknown, in the main window.
    const bool main = page.main;
    gtk_overlay_add_overlay(overlay, createDownloadList(services.downloads, services.launcher, services.fileManager,
                                                        [window, main](const webview::DownloadItem& item) {
                                                            return item.view ? showsIn(window, item.view) : main;
                                                        }));
    gtk_window_set_child(window, GTK_WIDGET(overlay));
    attachBrowserKeys(window, overlay, {page.view, services.decisions, services.zoomOrigin, services.toolkitInspector});
    askBeforeClosing(window, page.view, page.main);
    attachWindowNotice(window, overlay);

    WindowFeatures* features = &attach(window, kFeaturesKey,
                                       std::unique_ptr<WindowFeatures>(new WindowFeatures{
                                           window,
                                           services,
                                           OutsideLinkPrompts(overlay, services.decisions, services.launcher),
                                           PermissionPrompts(overlay, services.decisions),
                                           nullptr,
                                           nullptr,
                                           std::make_unique<LinkStatus>(overlay),
                                           {},
                                           {}}));
    if (services.certificateChoices) {
        features->certificates = std::make_unique<ClientCertificatePrompts>(
            overlay, *services.certificateChoices, services.certificateStore, services.certificateFileDialog);
    }
    features->answerWatch = std::make_shared<AnswerWatch>(page.view);
    PageQuestions::of(overlay)->setWatchObserver(
        [watch = std::weak_ptr<AnswerWatch>(features->answerWatch)](bool pageRuns) {
            if (const std::shared_ptr<AnswerWatch> shown = watch.lock()) shown->watch(pageRuns);
        });
    // Notifications belong to no window: the main window shows them all, on the desktop.
    if (services.notifier && page.main) {
        features->notifications = std::make_unique<PageNotifications>(window, *services.notifier);
        features->pageNotifications =
            services.engine.onNotification([features](const std::shared_ptr<webview::PageNotification>& notification) {
                features->notifications->show(notification);
            });
    }
    return overlay;
}

void followPage(GtkWindow* window, webview::Page* page) {
    WindowFeatures* features = attached(window, kFeaturesKey);
    if (!features) return;
    features->page.clear();
    if (!page) return;
    webview::PageEvents& events = page->events();
    std::vector<webview::Subscription>& heard = features->page;
    const PageFeatureServices& services = features->services;
    // Each listener runs only while `page` raises it, so `page` is alive then.
    heard.push_back(events.outsideLink.add([window, features, page](const webview::OutsideLink& link) {
        if (showsIn(window, page->nativeView())) features->prompts.request(link);
    }));
    heard.push_back(events.popup.add([window, page, services = &services](std::shared_ptr<webview::PopupPage> opened) {
        if (showsIn(window, page->nativeView())) {
            openPopupWindow(gtk_window_get_application(window), window, std::move(opened), services);
        }
    }));
    heard.push_back(
        events.permissionRequest.add([window, features, page](std::shared_ptr<webview::PermissionRequest> request) {
            if (showsIn(window, page->nativeView())) features->permissions.request(std::move(request));
        }));
    heard.push_back(events.scriptDialog.add([window, page](webview::ScriptDialogRequest request) {
        if (showsIn(window, page->nativeView())) showScriptDialog(std::move(request), page->nativeView());
    }));
    if (features->certificates) {
        heard.push_back(events.clientCertificateRequest.add(
            [window, features, page](std::shared_ptr<webview::ClientCertificateRequest> request) {
                if (showsIn(window, page->nativeView())) {
                    features->certificates->request(std::move(request), page->nativeView());
                }
            }));
        heard.push_back(
            events.certificatePinRequest.add([window, features, page](webview::CertificatePinRequest request) {
                if (showsIn(window, page->nativeView())) {
                    features->certificates->requestPin(std::move(request), page->nativeView());
                }
            }));
    }
    heard.push_back(events.signIn.add([window, page](webview::SignInQuestion question) {
        if (showsIn(window, page->nativeView())) askSignIn(std::move(question), page->nativeView());
    }));
    heard.push_back(events.held.add([window, page, &services](webview::HeldRequest held) {
        if (!showsIn(window, page->nativeView())) return;
        // The notice names what was held last; Allow lets that one go, once.
        std::vector<NoticeButton> buttons{{_("Allow"), kHeldAllowName, held.allow}};
        if (held.origin) {
            buttons.push_back({_("Always allow for this site"), kHeldAlwaysAllowName,
                               [&decisions = services.decisions, origin = *held.origin, allow = held.allow] {
                                   decisions.allowUnaskedStarts(origin);
                                   allow();
                               }});
        }
        showWindowNotice(window,
                         held.what == webview::HeldAction::Window
                             ? _("This page tried to open another window without a click: it was blocked.")
                             : _("This page tried to download a file without a click: it was blocked."),
                         std::move(buttons));
    }));
    heard.push_back(events.printDialog.add([window, page](NativeView dialog) {
        if (showsIn(window, page->nativeView())) attachDialogKeys(GTK_WINDOW(dialog), window);
    }));
    heard.push_back(events.linkHovered.add([window, features, page](const std::string& url) {
        if (showsIn(window, page->nativeView())) features->linkStatus->hover(url);
    }));
    heard.push_back(
        events.download.add([services = &services](const std::shared_ptr<webview::DownloadTransfer>& transfer) {
            services->downloads.take(transfer);
        }));
}

}  // namespace quorvel
