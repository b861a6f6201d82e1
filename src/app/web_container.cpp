#include "app/web_container.hpp"

#include "webview/webkit/web_view_widget.hpp"

namespace quorvel {

GtkWidget* WebContainer::build(webview::WebViewProcessState& process, const std::string& initialUrl) const {
    return webview::createWebViewWidget(process, initialUrl, onError, onReady);
}

void WebContainer::dispose(GtkWidget* widget) { webview::disposeWebViewWidget(widget); }

}  // namespace quorvel
