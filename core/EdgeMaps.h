#pragma once

#include <opencv2/core.hpp>

// The edge maps shared by the core's label map and the border editor's snapping pen.

// Canny edges of an 8-bit grey picture blurred by a 3 x 3 box first (anchor at the centre,
// default border): thresholds threshold and 3 * threshold, aperture 3, L1 gradient. The result is
// 8-bit, 255 on an edge and 0 elsewhere, in the rows of the input. Throws cv::Exception for an
// empty picture.
cv::Mat cannyEdges(const cv::Mat& grey, double threshold);

// For every pixel of a 32-bit signed label image (0 for no label), the label of its nearest
// labelled pixel, and the distance to it in pixels; both maps take the label image's size
// (nearest 32-bit signed, distances 32-bit float). Distances follow the image library's 5 x 5
// chamfer approximation of the Euclidean distance. Without any labelled pixel every nearest label
// is 0. At equal distances either label may be taken.
void nearestLabels(const cv::Mat& labels, cv::Mat& nearest, cv::Mat& distances);

// The label image that nearestLabels made these maps of: its labelled pixels are those at distance
// 0, each its own nearest; every other pixel is 0. Empty when the maps are, or differ in size.
cv::Mat labelsOfNearest(const cv::Mat& nearest, const cv::Mat& distances);
