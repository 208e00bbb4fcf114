#pragma once

#include <opencv2/core.hpp>

#include <array>

// The 8-neighbour offsets (x right, y down) in the order the fill walks them: east first, then
// turning towards south, west and north.
inline const std::array<cv::Point, 8> kEightNeighbours = {
    cv::Point(1, 0), cv::Point(1, 1), cv::Point(0, 1), cv::Point(-1, 1),
    cv::Point(-1, 0), cv::Point(-1, -1), cv::Point(0, -1), cv::Point(1, -1)};
