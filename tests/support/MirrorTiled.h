#pragma once

#include <opencv2/core.hpp>

// A larger picture made from a photograph without interpolation: copies of it side by side and
// above each other, every second copy mirrored so that neighbouring copies meet edge to edge, cut
// to the size. Edges keep the photograph's density, which an enlargement would thin.
inline cv::Mat mirrorTiled(const cv::Mat& photograph, cv::Size size) {
  cv::Mat tiled(size, photograph.type());
  cv::Mat flipped[4] = {photograph, {}, {}, {}};
  cv::flip(photograph, flipped[1], 1);
  cv::flip(photograph, flipped[2], 0);
  cv::flip(photograph, flipped[3], -1);
  for (int y = 0, row = 0; y < size.height; y += photograph.rows, ++row)
    for (int x = 0, column = 0; x < size.width; x += photograph.cols, ++column) {
      const cv::Mat& tile = flipped[(column % 2) + 2 * (row % 2)];
      const cv::Rect area = cv::Rect(x, y, tile.cols, tile.rows) & cv::Rect(cv::Point(), size);
      tile(cv::Rect(cv::Point(), area.size())).copyTo(tiled(area));
    }
  return tiled;
}
