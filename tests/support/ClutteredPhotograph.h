#pragma once

#include <opencv2/imgproc.hpp>

// A photograph-like picture of the given size and channel count (1 grey, 3 BGR): a shaded ground,
// overlapping filled and outlined shapes, grain and a lens blur. Only integer and fixed-point image
// operations make it, so it is the same on every machine; Canny with the thresholds of a picture
// load (10, 30) marks 5 to 12 % of its pixels, as on an ordinary photograph.
inline cv::Mat clutteredPhotograph(cv::Size size, int channels, unsigned seed) {
  cv::Mat picture(size, CV_8UC(channels));
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      for (int c = 0; c < channels; ++c)
        picture.ptr<uchar>(y)[x * channels + c] = static_cast<uchar>(70 + (x + 20 * c) / 8 + y / 10);
  cv::RNG rng(seed);
  const int shapes = static_cast<int>(150.0 * size.area() / (640 * 480));
  for (int i = 0; i < shapes; ++i) {
    const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
    const cv::Scalar tone(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
    const int extent = rng.uniform(4, 90);
    const int thickness = rng.uniform(0, 3) == 0 ? rng.uniform(1, 4) : cv::FILLED;
    if (i % 3 == 0)
      cv::rectangle(picture, centre, centre + cv::Point(extent, extent / 2), tone, thickness, cv::LINE_AA);
    else
      cv::ellipse(picture, centre, {extent, extent / 3 + 1}, rng.uniform(0, 180), 0, 360, tone, thickness,
                  cv::LINE_AA);
  }
  cv::Mat grain(size, picture.type());
  rng.fill(grain, cv::RNG::UNIFORM, 0, 21);
  cv::add(picture, grain, picture);
  cv::GaussianBlur(picture, picture, {5, 5}, 1.0);
  return picture;
}
