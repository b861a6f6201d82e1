/*
 * Forwards the shell's web area to the web view widget functions; build() copies both callbacks,
 * so one WebContainer can build widget after widget.
 */
#include "app/web_container.hpp"

#include "app/web_view_widget.hpp"

namespace quorvel {

GtkWidget* WebContainer::build(webview::WebViewProcessState& process, const std::string& initialUrl,
                               std::string firstLoad) const {
    return createWebViewWidget(process, initialUrl, onError, onReady, std::move(firstLoad));
}

void WebContainer::dispose(GtkWidget* widget) { disposeWebViewWidget(widget); }

}  // namespace quorvel
