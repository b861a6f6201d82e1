// The engine's own limit: the smallest WebKitGTK 6.0 window that loads the benchmark page,
// takes each script message the page posts and answers it by running one script that
// resolves the page's promise. No bridge: every answer's payload is prepared ahead, so a
// reply costs what the engine needs to carry and run it, and nothing else.
//
//     baseline_webview URL
//
// QUORVEL_BASELINE_REPLIES names a folder of payloads, one compact JSON value per file:
// "<action>.json" answers that action, "<action>-<path>.json" a request for that path.
// An action with no payload is answered with a null result.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr const char* kHandler = "quorvelBaseline";

struct Baseline {
    WebKitWebView* view = nullptr;
    std::string folder;
    std::map<std::string, std::string> payloads;  // file name -> its text, read on first use

    const std::string& payload(const std::string& name) {
        auto it = payloads.find(name);
        if (it != payloads.end()) return it->second;
        std::string text = "null";
        if (!folder.empty()) {
            std::ifstream in(folder + "/" + name, std::ios::binary);
            if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return payloads.emplace(name, std::move(text)).first->second;
    }
};

void onMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* self = static_cast<Baseline*>(data);
    if (!jsc_value_is_string(value)) return;
    gchar* raw = jsc_value_to_string(value);
    nlohmann::json request = nlohmann::json::parse(raw, nullptr, false);
    g_free(raw);
    if (!request.is_object() || !request.contains("requestId") || !request.contains("action")) return;
    const std::string action = request["action"].get<std::string>();
    std::string name = action + ".json";
    if (auto path = request.find("path"); path != request.end() && path->is_string())
        name = action + "-" + path->get<std::string>() + ".json";
    if (!self->payloads.count(name) && name != action + ".json") {
        std::ifstream probe(self->folder + "/" + name);
        if (!probe) name = action + ".json";
    }
    const std::string& body = self->payload(name);
    const std::string member = action == "pickFiles" ? "file" : "result";
    std::string script = "window.__quorvelResolveDesktop({\"requestId\":";
    script.reserve(script.size() + body.size() + 96);
    script += request["requestId"].dump();
    script += ",\"cancelled\":false,\"" + member + "\":";
    script += body;
    script += "});";
    webkit_web_view_evaluate_javascript(self->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    gtk_init();
    Baseline baseline;
    if (const char* folder = std::getenv("QUORVEL_BASELINE_REPLIES")) baseline.folder = folder;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, kHandler, nullptr);
    g_signal_connect(content, "script-message-received::quorvelBaseline", G_CALLBACK(onMessage), &baseline);
    baseline.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));

    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(baseline.view));
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
    webkit_web_view_load_uri(baseline.view, argv[1]);
    gtk_window_present(GTK_WINDOW(window));
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_object_unref(content);
    return 0;
}
