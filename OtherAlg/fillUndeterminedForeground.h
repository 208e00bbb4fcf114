#pragma once

#include <opencv2/core.hpp>

// Foreground colours where a matte leaves them undetermined. At an alpha of 0.02 or less the
// compositing says next to nothing about a pixel's foreground colour and the colour estimate
// (solveForegroundBackground) pulls it to black; where a caller shows the foreground, such a pixel
// takes instead the foreground colour of the nearest pixel whose alpha is above 0.02.
//
// foreground: 8-bit, three channels, W x H; written in place, at undetermined pixels of `where`
//   only.
// alpha: 64-bit float, one channel, W x H.
// where: 8-bit, one channel, W x H; nonzero where the foreground is shown.
// picture: 8-bit, three channels, W x H; the colours taken when no pixel is determined at all.
void fillUndeterminedForeground(cv::Mat foreground, const cv::Mat& alpha, const cv::Mat& where,
                                const cv::Mat& picture);
