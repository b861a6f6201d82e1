#include "webview/webkit/webkit_features.hpp"

#include <array>
#include <string_view>

namespace quorvel::webview {

namespace {

// WebKit's own identifiers (webkit_feature_get_identifier). docs/web-platform.md lists what
// each gives a page, and what this engine does not have at all.
constexpr std::array<std::string_view, 5> kExpectedFeatures{
    "StorageAPI",                // navigator.storage: persist(), persisted()
    "StorageAPIEstimate",        // navigator.storage.estimate()
    "FileSystem",                // the origin-private file system: navigator.storage.getDirectory()
    "FileSystemWritableStream",  // its files' createWritable()
    "AccessHandle",              // its files' createSyncAccessHandle(), in workers
};

bool isExpected(std::string_view identifier) {
    for (std::string_view expected : kExpectedFeatures) {
        if (identifier == expected) return true;
    }
    return false;
}

}  // namespace

void enableExpectedWebFeatures(WebKitSettings* settings) {
    g_autoptr(WebKitFeatureList) features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const char* identifier = webkit_feature_get_identifier(feature);
        if (!identifier || !isExpected(identifier)) continue;
        if (webkit_feature_get_status(feature) < WEBKIT_FEATURE_STATUS_STABLE) {
            g_debug("web feature %s is not stable in this WebKit build; left off", identifier);
            continue;
        }
        webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
}

}  // namespace quorvel::webview
