#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace ov {

// Triangles as a viewport shows them on the picture: three picture pixels each, y counted from the
// bottom row (as ViewportInterface::projectToImage gives them). Taking them needs the viewport;
// what is made of them needs nothing but them, on any thread.
using ProjectedFaces = std::vector<std::array<cv::Point, 3>>;

// 8-bit mask of size (row 0 the top row of the picture): 255 on the faces, 0 elsewhere.
cv::Mat faceMask(const ProjectedFaces& faces, cv::Size size);

}  // namespace ov
