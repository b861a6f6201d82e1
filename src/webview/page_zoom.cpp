#include "webview/page_zoom.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel::webview {

namespace {
// Levels this close to a step count as the step: a stored level may have been rounded.
constexpr double kSameLevel = 0.001;
}  // namespace

double clampZoomLevel(double level) {
    if (!std::isfinite(level)) return 1.0;
    return std::clamp(level, kZoomSteps.front(), kZoomSteps.back());
}

double zoomInStep(double level) {
    const double from = clampZoomLevel(level);
    for (double step : kZoomSteps) {
        if (step > from + kSameLevel) return step;
    }
    return kZoomSteps.back();
}

double zoomOutStep(double level) {
    const double from = clampZoomLevel(level);
    for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it) {
        if (*it < from - kSameLevel) return *it;
    }
    return kZoomSteps.front();
}

int zoomPercent(double level) { return static_cast<int>(std::lround(clampZoomLevel(level) * 100)); }

}  // namespace quorvel::webview
