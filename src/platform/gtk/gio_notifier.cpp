/*
 * Sends notifications through the application and routes a click back to the function given with
 * it. One action with a string parameter serves them: show() files the function in clicks_ under
 * the id and makes the id the action's target, and onClicked() finds it again by that id.
 */
#include "platform/gtk/gio_notifier.hpp"

namespace quorvel::gtk {

namespace {
constexpr const char* kClickAction = "notification-clicked";
}

GioNotifier::GioNotifier(GApplication* application)
    : application_(G_APPLICATION(g_object_ref(application))),
      action_(g_simple_action_new(kClickAction, G_VARIANT_TYPE_STRING)) {
    g_signal_connect(action_.get(), "activate", G_CALLBACK(&GioNotifier::onClicked), this);
    g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(action_.get()));
}

GioNotifier::~GioNotifier() {
    // The handler holds a bare `this`, and the application's action map has its own reference to
    // the action, so the link is cut first.
    g_signal_handlers_disconnect_by_data(action_.get(), this);
    g_action_map_remove_action(G_ACTION_MAP(application_.get()), kClickAction);
}

void GioNotifier::show(const std::string& id, const std::string& title, const std::string& body,
                       std::function<void()> clicked) {
    g_autoptr(GNotification) notification = g_notification_new(title.c_str());
    if (!body.empty()) g_notification_set_body(notification, body.c_str());
    g_autofree gchar* action = g_strconcat("app.", kClickAction, nullptr);
    g_notification_set_default_action_and_target(notification, action, "s", id.c_str());
    clicks_[id] = std::move(clicked);
    g_application_send_notification(application_.get(), id.c_str(), notification);
}

void GioNotifier::withdraw(const std::string& id) {
    if (clicks_.erase(id) == 0) return;
    g_application_withdraw_notification(application_.get(), id.c_str());
}

void GioNotifier::onClicked(GSimpleAction*, GVariant* parameter, gpointer self) {
    auto* notifier = static_cast<GioNotifier*>(self);
    auto it = notifier->clicks_.find(g_variant_get_string(parameter, nullptr));
    if (it == notifier->clicks_.end()) return;
    // Moved out and erased before the call, so the function may itself show or withdraw the same
    // id; a second click finds no entry.
    std::function<void()> clicked = std::move(it->second);
    notifier->clicks_.erase(it);
    if (clicked) clicked();
}

}  // namespace quorvel::gtk
