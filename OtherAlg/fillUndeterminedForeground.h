#pragma once

#include <opencv2/core.hpp>

// Foreground colours where a matte leaves them undetermined or implausible. At an alpha of 0.02 or
// less the compositing says next to nothing about a pixel's foreground colour and the colour
// estimate (solveForegroundBackground) pulls it to black; its smoothness terms spread that pull to
// neighbours whose alpha is only just above the bound. Where a caller shows the foreground, such
// pixels take instead the colour of the nearest trusted pixel:
// - trusted: alpha above 0.02, and a foreground not darker by more than 40 than both the picture
//   there and the object's colour (the foreground at the nearest pixel of `object`). Brightness
//   is a colour's largest channel. Without an object pixel only the alpha counts.
// - a nearest trusted colour that is itself darker than both by that margin where it is taken
//   gives way to the object's colour there.
//
// foreground: 8-bit, three channels, W x H; written in place, at untrusted pixels of `where` only.
// alpha: 64-bit float, one channel, W x H.
// where: 8-bit, one channel, W x H; nonzero where the foreground is shown.
// object: 8-bit, one channel, W x H; nonzero where the picture surely shows the object (a
//   trimap's known foreground), whose foreground colours are the object's own.
// picture: 8-bit, three channels, W x H; the colours taken when no pixel is trusted at all.
void fillUndeterminedForeground(cv::Mat foreground, const cv::Mat& alpha, const cv::Mat& where,
                                const cv::Mat& object, const cv::Mat& picture);
