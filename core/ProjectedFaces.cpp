#include "ProjectedFaces.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace ov {

cv::Mat faceMask(const ProjectedFaces& faces, cv::Size size) {
  cv::Mat mask = cv::Mat::zeros(std::max(size.height, 0), std::max(size.width, 0), CV_8UC1);
  for (const std::array<cv::Point, 3>& face : faces)
    cv::fillConvexPoly(mask, face.data(), static_cast<int>(face.size()), cv::Scalar(255), cv::LINE_8, 0);
  // The faces count rows from the bottom; the mask is stored top row first.
  cv::flip(mask, mask, 0);
  return mask;
}

}  // namespace ov
