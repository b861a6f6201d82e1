#pragma once
// The web platform features pages expect from a browser engine that this WebKit build has
// and calls stable, but leaves off unless the program asks for them.

#include <webkit/webkit.h>

namespace quorvel::webview {

// Turns on, in `settings`, each feature of the program's list that this WebKit build knows
// with a status of stable or better. One it lacks, or has only as a preview, stays off:
// pages feature-detect it as missing rather than meet a half-built one.
void enableExpectedWebFeatures(WebKitSettings* settings);

}  // namespace quorvel::webview
