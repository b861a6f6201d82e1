#include "browser_ui/outside_link_prompt.hpp"

#include <string>

#include "browser_ui/desktop_launch.hpp"
#include "browser_ui/modal_card.hpp"
#include "browser_ui/widget_helpers.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {

namespace {

// The name the desktop gives the program that opens links of `scheme`, when it has one.
std::optional<std::string> handlerName(const std::string& scheme) {
    g_autoptr(GAppInfo) handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    const char* name = handler ? g_app_info_get_display_name(handler) : nullptr;
    if (name == nullptr || *name == '\0') return std::nullopt;
    return std::string(name);
}

}  // namespace

void OutsideLinkPrompts::onPromptAnswer(gpointer self, const char* name) {
    static_cast<OutsideLinkPrompts*>(self)->answer(g_str_equal(name, "open"));
}

OutsideLinkPrompts::OutsideLinkPrompts(GtkOverlay* overlay, webview::UserDecisions& decisions, UrlLauncher* launcher)
    : overlay_(overlay), decisions_(decisions), launcher_(launcher) {
    g_object_add_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));
}

OutsideLinkPrompts::~OutsideLinkPrompts() {
    if (prompt_) {
        g_object_remove_weak_pointer(G_OBJECT(prompt_), reinterpret_cast<gpointer*>(&prompt_));
        if (overlay_) gtk_overlay_remove_overlay(overlay_, prompt_);
    }
    if (overlay_) g_object_remove_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));
}

GtkWidget* OutsideLinkPrompts::prompt() const { return prompt_; }

void OutsideLinkPrompts::request(const webview::OutsideLink& link) {
    if (link.userClickedWebLink || (link.origin && decisions_.allowsScheme(*link.origin, link.scheme))) {
        launchUri(launcher_, link.url);
        return;
    }
    if (prompt_ || !overlay_) return;
    show(link);
}

void OutsideLinkPrompts::show(const webview::OutsideLink& link) {
    asked_ = link;
    const ModalCard modal = buildModalCard(kOutsideLinkPromptMaxWidth, theme::kDialogClass);
    prompt_ = namedWidget(modal.root, kOutsideLinkPromptName);
    g_object_add_weak_pointer(G_OBJECT(prompt_), reinterpret_cast<gpointer*>(&prompt_));

    const std::string asker = link.origin ? *link.origin : "This page";
    const std::optional<std::string> handler = handlerName(link.scheme);
    const std::string message =
        asker + " wants to open this link with " + (handler ? *handler : "another application") + ".";

    GtkWidget* title =
        namedWidget(wrappedLabel("Open " + link.scheme + " link?", theme::kHeadlineSmallClass), kOutsideLinkTitleName);
    GtkWidget* body = namedWidget(wrappedLabel(message, theme::kBodyMediumClass), kOutsideLinkMessageName);
    gtk_widget_set_margin_top(body, 16);

    // One line however long the address: a page could otherwise push the buttons off screen.
    GtkWidget* address = namedWidget(gtk_label_new(link.url.c_str()), kOutsideLinkAddressName);
    gtk_widget_add_css_class(address, theme::kLabelSmallClass);
    gtk_label_set_xalign(GTK_LABEL(address), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(address), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(address), TRUE);
    gtk_widget_set_tooltip_text(address, link.url.c_str());
    gtk_widget_set_margin_top(address, 8);

    for (GtkWidget* item : {title, body, address}) gtk_box_append(GTK_BOX(modal.column), item);

    always_ = nullptr;
    if (link.origin) {
        const std::string text = "Always allow " + *link.origin + " to open " + link.scheme + " links";
        always_ = namedWidget(gtk_check_button_new_with_label(text.c_str()), kOutsideLinkAlwaysName);
        gtk_widget_add_css_class(always_, theme::kCheckboxClass);
        gtk_widget_add_css_class(always_, theme::kBodyMediumClass);
        gtk_widget_set_margin_top(always_, 16);
        gtk_box_append(GTK_BOX(modal.column), always_);
    }

    GtkWidget* cancel = actionButton("Cancel", kOutsideLinkCancelName, "prompt.cancel");
    GtkWidget* open = actionButton("Open", kOutsideLinkOpenName, "prompt.open");
    addModalCardButtons(modal, {cancel, open});

    addModalCardAnswers(prompt_, {"open", "cancel"}, "cancel", &OutsideLinkPrompts::onPromptAnswer, this);
    focusBefore_.remember(GTK_WIDGET(overlay_));
    gtk_overlay_add_overlay(overlay_, prompt_);
    // The safe answer takes the focus: a key pressed for the page does not open the link.
    gtk_widget_grab_focus(cancel);
}

void OutsideLinkPrompts::answer(bool open) {
    if (!prompt_ || !asked_) return;
    const webview::OutsideLink link = std::move(*asked_);
    asked_.reset();
    const bool always = always_ && gtk_check_button_get_active(GTK_CHECK_BUTTON(always_));
    always_ = nullptr;

    GtkWidget* prompt = prompt_;
    g_object_remove_weak_pointer(G_OBJECT(prompt_), reinterpret_cast<gpointer*>(&prompt_));
    prompt_ = nullptr;
    if (overlay_) gtk_overlay_remove_overlay(overlay_, prompt);
    focusBefore_.restore();

    if (!open) return;
    if (always && link.origin) decisions_.allowScheme(*link.origin, link.scheme);
    launchUri(launcher_, link.url);
}

}  // namespace quorvel
