#pragma once

#include "PatchMatchCancel.h"

#include <opencv2/core.hpp>

#include <vector>

class FillRandom;

// Decides, per label, whether the label's known colours follow a cubic polynomial of the pixel
// position in each channel (CubicColorModel), and pre-fills the hole pixels of every such smooth
// label with the polynomial's prediction.
//
// image: 32-bit float, three channels, values in [0, 1]; written in place (hole pixels of smooth
//   labels only). labels: 32-bit int, values 0 .. labelCount - 1. hole: 8-bit, nonzero = a pixel
//   to fill. All three of one size; positions are (column, row) within them.
// holeSampleWeight: the weight of the sample each hole pixel adds: in each channel a known value of
//   its label scanned before it (above it, or left of it on its row), picked by one draw of the C
//   library's generator of random.
// cancelled: asked every few rows of each scan; when it says stop, FillCancelled is thrown and the
//   image may be left part way through its pre-fill.
// Returns one flag per label: smooth when the mean distance between model and colour over the
// label's known interior pixels whose eight neighbours all carry the label is below 0.03.
std::vector<bool> fitSmoothLabels(cv::Mat image, const cv::Mat& labels, const cv::Mat& hole, int labelCount,
                                  double holeSampleWeight, FillRandom& random,
                                  const FillCancelQuery& cancelled = {});
