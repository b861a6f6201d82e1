#include "app/web_container.hpp"

#include "app/web_view_widget.hpp"

namespace quorvel {

GtkWidget* WebContainer::build(webview::WebViewProcessState& process, const std::string& initialUrl) const {
    return createWebViewWidget(process, initialUrl, onError, onReady);
}

void WebContainer::dispose(GtkWidget* widget) { disposeWebViewWidget(widget); }

}  // namespace quorvel
