// The zoom levels the browser keys step through, as browsers offer them: from 50 % to 300 %,
// closer together near 100 %. Levels are factors (1 is 100 %).
#pragma once

#include <array>

namespace quorvel::webview {

inline constexpr std::array<double, 13> kZoomSteps{0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

// `level` held inside the range of the steps; 1 for a level that is not a number.
double clampZoomLevel(double level);
// The first step above `level` (a level between steps goes to the next one), or the last.
double zoomInStep(double level);
// The last step below `level`, or the first.
double zoomOutStep(double level);
// The level in whole per cent, as the window shows it.
int zoomPercent(double level);

}  // namespace quorvel::webview
