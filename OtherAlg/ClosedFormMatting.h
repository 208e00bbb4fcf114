#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <opencv2/core.hpp>

#include <vector>

// Closed-form matting of a picture region: an alpha matte from a trimap (the matting Laplacian of
// 3 x 3 windows with a soft data term), then, for every pixel with fractional alpha, a foreground
// colour F and a background colour B that explain the pixel as alpha F + (1 - alpha) B.
//
// Conventions shared by the routines below:
// - The region is 8-bit with three channels in the picture's own order, W columns by H rows;
//   colours enter every formula as byte / 255.
// - Pixels are numbered column by column, p = x * H + y. A linear system numbers its unknowns
//   0 .. n - 1 in ascending p of the pixels it holds ("system numbering"); an index map holds one
//   int per region pixel, its system number or -1 outside the system, and a pixel list the p of
//   each system number.
// - Trimap classes by value v: known foreground v >= 230, known background v <= 25, unknown in
//   between. The texture code hands in 0, 128 and 255.

using MattingMatrix = Eigen::SparseMatrix<double>;

struct AlphaMatte {
  cv::Mat alpha8;  // 8-bit, one channel, W x H: floor(255 alpha + 0.5) where solved, the trimap elsewhere
  cv::Mat alpha;   // 64-bit float, one channel, W x H, in [0, 1]
  // False when the solve gave no usable result (not finite, or far from solving its system).
  // Both mattes then hold their starting values: the trimap in alpha8; in alpha 1 for known
  // foreground, 0 for known background and v / 255 for the unknown band.
  bool solved = true;
};

struct ForegroundBackground {
  cv::Mat foreground;  // 8-bit, three channels, W x H
  cv::Mat background;  // 8-bit, three channels, W x H
  // False when the solve of a channel gave no usable result: that channel of both pictures then
  // holds the region's own value at every system pixel.
  bool solved = true;
};

struct MattingSystem {
  MattingMatrix laplacian;     // n x n, symmetric, every row summing to zero
  std::vector<int> indexMap;   // W * H system numbers, -1 outside the system
  std::vector<int> pixels;     // n pixel indices p
};

struct SparseSolution {
  Eigen::MatrixXd x;          // n x k, column j solving for column j of the right-hand side
  std::vector<bool> usable;   // per column: finite and within a relative residual of 1e-6
};

// The alpha matte of region (8-bit, three channels) under trimap (8-bit, one channel, the
// region's size). Only the unknown band and its window neighbours are solved; every other pixel
// keeps its starting value (see AlphaMatte). A region narrower or lower than 3 pixels, or a
// trimap without an unknown pixel, uses no window and returns the starting values.
AlphaMatte solveAlpha(const cv::Mat& region, const cv::Mat& trimap);

// Foreground and background colours of region (8-bit, three channels) under alpha (64-bit float,
// one channel, the region's size), as the minimiser of the compositing error plus colour priors
// and smoothness terms that follow the alpha gradients. Pixels outside the system (alpha exactly
// 0 or 1 and no neighbour in the band 0.02 <= alpha <= 0.98) copy the region into F where alpha
// is 1 and into B elsewhere; the other picture is 0 there.
ForegroundBackground solveForegroundBackground(const cv::Mat& region, const cv::Mat& alpha);

// The matting Laplacian L = D - W of region over the 3 x 3 windows centred on interior pixels
// whose window holds at least one unknown pixel (known: 8-bit, one channel, 1 known, 0 unknown).
// Windows centred on the region's border are never used; the system holds every pixel of a used
// window.
MattingSystem mattingLaplacian(const cv::Mat& region, const cv::Mat& known);

// Solves A x = b for every column of b (A square, b with A's number of rows): a symmetric A by a
// sparse LDL^T factorisation, what that does not solve with Eigen's BiCGSTAB and an incomplete-LUT
// preconditioner; each factorisation is computed once for all columns.
SparseSolution solveSparse(const MattingMatrix& A, const Eigen::MatrixXd& b);
