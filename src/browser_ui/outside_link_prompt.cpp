/*
 * Decides whether a link meant for another program may be opened, asking the user over the page
 * when no earlier permission settles it. request() also launches the link, while decide() only
 * passes the answer to its caller; both end in ask() when a question is needed. The answer comes
 * back through a callback, possibly long after the call, and asked_ keeps hold of the question
 * meanwhile.
 */
#include "browser_ui/outside_link_prompt.hpp"

#include <optional>
#include <string>

#include "browser_ui/desktop_launch.hpp"
#include "browser_ui/widget_helpers.hpp"
#include "platform/i18n.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

namespace {

// The name the desktop gives the program that opens links of `scheme`, when it has one.
std::optional<std::string> handlerName(const std::string& scheme) {
    g_autoptr(GAppInfo) handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    // The name belongs to `handler`, which is released on return, so the result is a copy. A
    // missing or empty name gives nullopt, and ask() then says "another application".
    const char* name = handler ? g_app_info_get_display_name(handler) : nullptr;
    if (name == nullptr || *name == '\0') return std::nullopt;
    return std::string(name);
}

}  // namespace

OutsideLinkPrompts::OutsideLinkPrompts(GtkOverlay* overlay, webview::UserDecisions& decisions, UrlLauncher* launcher)
    : questions_(PageQuestions::of(overlay)), decisions_(decisions), launcher_(launcher) {}

// The question's answer callback uses `this`, so the question must not outlast the object.
OutsideLinkPrompts::~OutsideLinkPrompts() { asked_.withdraw(); }

void OutsideLinkPrompts::request(const webview::OutsideLink& link) {
    // A remembered permission is looked up by origin and scheme together, so a link without an
    // origin cannot match one.
    if (link.userClickedWebLink || (link.origin && decisions_.allowsScheme(*link.origin, link.scheme))) {
        launchUri(launcher_, link.url);
        return;
    }
    // Copies the launcher pointer and the address: `link` is only a reference and may be gone when
    // the answer comes.
    ask(link, [launcher = launcher_, url = link.url](bool open) {
        if (open) launchUri(launcher, url);
    });
}

// `decided` may run before this returns, when a permission exists or the page's questions are
// gone. A click on a web link is no shortcut here, unlike in request().
void OutsideLinkPrompts::decide(const webview::OutsideLink& link, std::function<void(bool open)> decided) {
    if (link.origin && decisions_.allowsScheme(*link.origin, link.scheme)) {
        decided(true);
        return;
    }
    ask(link, std::move(decided));
}

void OutsideLinkPrompts::ask(const webview::OutsideLink& link, std::function<void(bool open)> decided) {
    const std::shared_ptr<PageQuestions> questions = questions_.lock();
    if (!questions) {
        // Nowhere left to ask: the answer is no, so the caller is not left waiting.
        decided(false);
        return;
    }

    const std::optional<std::string> handler = handlerName(link.scheme);
    const std::string message = handler
                                    ? formatted(_("%s wants to open this link with %s."),
                                                link.origin ? link.origin->c_str() : _("This page"), handler->c_str())
                                    : formatted(_("%s wants to open this link with another application."),
                                                link.origin ? link.origin->c_str() : _("This page"));
    std::vector<GtkWidget*> items{questionMessage(message, kOutsideLinkMessageName),
                                  questionDetail(link.url, kOutsideLinkAddressName, PANGO_ELLIPSIZE_END)};
    // Stays null without an origin, as there would be nothing to store the permission under; the
    // answer callback checks for that.
    GtkWidget* always = nullptr;
    if (link.origin) {
        const std::string text =
            formatted(_("Always allow %s to open %s links"), link.origin->c_str(), link.scheme.c_str());
        always = namedWidget(gtk_check_button_new_with_label(text.c_str()), kOutsideLinkAlwaysName);
        gtk_widget_add_css_class(always, theme::kCheckboxClass);
        gtk_widget_add_css_class(always, theme::kBodyMediumClass);
        gtk_widget_set_margin_top(always, 16);
        items.push_back(always);
    }

    AskedQuestion asked = questions->ask({
        .name = kOutsideLinkPromptName,
        .maxWidth = kOutsideLinkPromptMaxWidth,
        .title = formatted(_("Open %s link?"), link.scheme.c_str()),
        .titleName = kOutsideLinkTitleName,
        .items = std::move(items),
        .buttons = {{"cancel", _("Cancel"), kOutsideLinkCancelName}, {"open", _("Open"), kOutsideLinkOpenName}},
        // The safe answer takes the focus: a key pressed for the page does not open the link.
        .focusAnswer = "cancel",
        .escapeAnswer = "cancel",
        .waits = false,
        .answered =
            [this, link, always, decided = std::move(decided)](std::string_view answer) {
                // Whatever is not "open" counts as a refusal, and a ticked box is then ignored:
                // "Always allow" is stored only together with Open.
                if (answer != "open") {
                    decided(false);
                    return;
                }
                // Stored before `decided` runs, so a link requested from inside that callback
                // already finds the permission.
                if (always && link.origin && gtk_check_button_get_active(GTK_CHECK_BUTTON(always)))
                    decisions_.allowScheme(*link.origin, link.scheme);
                decided(true);
            },
    });
    // Dropped at once when the window shows a question: the one on screen stays this prompt's.
    if (asked.pending()) asked_ = std::move(asked);
}

}  // namespace quorvel
