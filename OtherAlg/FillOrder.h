#pragma once

#include <opencv2/core.hpp>

#include <vector>

// The orders in which the foreground removal visits the pixels of a region (an 8-bit map whose
// region pixels are 255, the others 0). Positions are (column, row) within the map.

// The region ring by ring from the outside in, each ring what one 3 x 3 erosion removes (outside
// the map counts as region). Within a ring, column by column, each column top to bottom: columns
// left to right for direction -1, right to left for +1. A region that fills the whole map loses
// no ring: direction -1 then lists it in chainExpansionOrder, direction +1 lists nothing.
std::vector<cv::Point> onionPeelOrder(const cv::Mat& region, int direction);

// The traced boundary chain (traceBoundaryChain) followed by layers growing inwards from it, each
// layer listed forwards and then once more backwards. A layer is every region pixel not yet
// listed that is an 8-neighbour of the layer before, in that layer's order and around each pixel
// in the order of kEightNeighbours. Region pixels not 8-connected to a chain are not listed.
std::vector<cv::Point> chainExpansionOrder(const cv::Mat& region);

// Chains along the region from pixels whose left neighbour is outside it, scanning rows top to
// bottom. A chain steps to the first unvisited region pixel among the directions d - 2 .. d + 2
// (indices into kEightNeighbours, d the last step's direction, 0 at a chain's start); it ends
// where none is left, and the whole trace ends when a step would return to the chain's start.
// Marks every chained pixel of region as visited (128).
std::vector<cv::Point> traceBoundaryChain(cv::Mat& region);
