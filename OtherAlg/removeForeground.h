#pragma once

#include "PatchMatchCancel.h"

#include <opencv2/core.hpp>

// Erases the objects under a mask from a picture: every pixel within 10 pixels of the mask is
// filled by a four-level Patch-Match completion with texture from the rest of the picture, and the
// filled colours are feathered into the old ones over the 10 rings outside the mask (the outermost
// keeps its old colour, the tenth takes 90 % of the filled one). Pixels farther than 10 pixels from
// the mask are never changed.
//
// image: 32-bit float, three channels, values in [0, 1]; filled in place.
// labels: 32-bit int, image's size, values 0..7; a hole pixel takes texture from its own label
//   only. Hole pixels of a label without any pixel outside the hole keep their colours.
// mask: 8-bit, image's size; a value above 10 marks a pixel to remove.
// cancelled: asked at short intervals of the work (FillCancelQuery); once it says stop, the fill
//   stops and the picture is left as it was.
// Returns whether the picture was filled: false, with the picture unchanged, for a mask without
// any pixel above 10, inputs of other types or sizes, labels outside 0..7, or a cancelled fill.
//
// Draws from the fill's generators (FillRandom); one removal runs at a time in the process (a
// second caller waits).
bool removeForeground(cv::Mat image, const cv::Mat& labels, const cv::Mat& mask,
                      const FillCancelQuery& cancelled = {});
