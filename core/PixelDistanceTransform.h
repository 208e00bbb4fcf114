#pragma once

#include <opencv2/core.hpp>

// The distance of every pixel of an 8-bit mask to its nearest zero pixel, and the number of that
// zero pixel, as cv::distanceTransform(mask, distances, pixelNumbers, DIST_L2, DIST_MASK_PRECISE,
// DIST_LABEL_PIXEL) gives them, bit for bit: the zero pixels are numbered 1, 2, ... in row-major
// order, distances (32-bit float) follow the library's 5 x 5 chamfer scan (1 along a row or
// column, 1.4 diagonally, 2.1969 for a knight's move) and pixelNumbers (32-bit signed) name the
// same one of several equally near zero pixels as the library does. Without any zero pixel every
// distance is 8192 and every number 0. Both outputs take the mask's size.
//
// Large masks are scanned on several threads; small ones, where threads do not pay, and masks
// wider or taller than kMaxParallelSide go to the library itself.
void pixelDistanceTransform(const cv::Mat& mask, cv::Mat& distances, cv::Mat& pixelNumbers);

// The same outputs, always computed by the parallel scan over blockCount diagonal column blocks
// (fewer when the mask is too small for that many); for tests and measurements. The mask must be
// 8-bit with sides of at most kMaxParallelSide.
void parallelPixelDistanceTransform(const cv::Mat& mask, cv::Mat& distances, cv::Mat& pixelNumbers,
                                    int blockCount);

// Up to this side the scan's fixed-point distances cannot overflow nor reach what it keeps beyond
// the picture's border, so the parallel scan matches the library exactly.
constexpr int kMaxParallelSide = 8192;
