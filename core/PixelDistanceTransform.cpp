#include "PixelDistanceTransform.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <thread>
#include <vector>

// The library's labelled transform is a two-pass chamfer scan in fixed point: a forward pass from
// the top-left corner that reads the eight earlier pixels of the 5 x 5 mask, then a backward pass
// from the bottom-right corner that reads the eight later ones. Every pixel takes the first of the
// smallest candidates in a fixed order (strictly smaller ones replace it), so the order and the
// strictness decide which of several equally near seeds it names; the numbers below were found by
// comparing with the library's own results. Both passes are the same scan in mirrored coordinates,
// written once here: "scan" rows and columns count from the corner where the pass starts.
//
// A pixel reads its own row up to one column back and the two rows before it up to two columns
// forward. Cut the scan into blocks along u = column + 2 * row (parallelograms leaning back by two
// columns a row): a pixel then only reads pixels of its own block or of blocks with a smaller u. A
// block does a row only once the block before it has done that row, which that block in turn did
// only once every block before it had; so the blocks run as a pipeline, each a row behind its
// neighbour, and every pixel a row reads is final. Each pixel still sees exactly the values the
// sequential scan would give it, so the result is the library's bit for bit.

namespace {

// Fixed-point weights, 1 << 16 to a pixel: 1, 1.4 and 2.1969 rounded.
constexpr int kAxial = 65536;
constexpr int kDiagonal = 91750;
constexpr int kKnight = 143976;
// What the scan reads outside the picture: larger than any distance to a seed inside a picture of
// kMaxParallelSide a side, and far enough below INT_MAX that the values grown from it where no
// seed has been reached yet (a step more a pixel, kMaxParallelSide steps at most) cannot overflow.
constexpr int kBeyondBorder = 1073741823;
// Distances above this are reported as it: 8192 pixels, also the distance of a mask with no seed.
constexpr int kLargestDistance = 536870911;
constexpr float kPixelsPerUnit = 1.f / 65536;

// The earlier neighbours of a scan pixel, in the order the library weighs them.
struct Step {
  int rows, columns, weight;
};
constexpr Step kEarlier[8] = {{-2, -1, kKnight},   {-2, 1, kKnight},     {-1, -2, kKnight},
                              {-1, -1, kDiagonal}, {-1, 0, kAxial},      {-1, 1, kDiagonal},
                              {-1, 2, kKnight},    {0, -1, kAxial}};

// Waiting on a neighbour spins this many times before it gives the processor away.
constexpr int kSpinsBeforeYield = 1000;

struct Grid {
  int rows, cols;
  const uchar* mask;
  std::ptrdiff_t maskStep;
  // The distance output's buffer, holding fixed-point distances until the end.
  int* distance;
  std::ptrdiff_t distanceStep;
  int* number;
  std::ptrdiff_t numberStep;
};

// Offsets of the earlier neighbours in the picture's memory for a pass in direction Dir (+1
// forward, -1 backward).
template <int Dir>
struct Neighbours {
  std::ptrdiff_t distance[8], number[8];
  explicit Neighbours(const Grid& grid) {
    for (int k = 0; k < 8; ++k) {
      distance[k] = Dir * (kEarlier[k].rows * grid.distanceStep + kEarlier[k].columns);
      number[k] = Dir * (kEarlier[k].rows * grid.numberStep + kEarlier[k].columns);
    }
  }
};

// Scan columns [c0, c1) of scan row r. On the picture's edge (Edge) neighbours outside the picture
// read kBeyondBorder and number 0. nextNumber is the last seed number given before this run.
template <int Dir, bool Edge>
void scanRun(const Grid& grid, const Neighbours<Dir>& offsets, int r, int c0, int c1, int& nextNumber) {
  if (c0 >= c1) return;
  const std::ptrdiff_t row = Dir > 0 ? r : grid.rows - 1 - r;
  const std::ptrdiff_t col = Dir > 0 ? c0 : grid.cols - 1 - c0;
  const uchar* mask = grid.mask + row * grid.maskStep + col;
  int* distance = grid.distance + row * grid.distanceStep + col;
  int* number = grid.number + row * grid.numberStep + col;
  for (int c = c0; c < c1; ++c, mask += Dir, distance += Dir, number += Dir) {
    int best, bestNumber;
    if (Dir > 0) {
      if (*mask == 0) {
        *distance = 0;
        *number = ++nextNumber;
        continue;
      }
      best = std::numeric_limits<int>::max();  // above every candidate, which stay below 2^31 - 1
      bestNumber = 0;
    } else {
      if (*distance == 0) continue;  // a seed stays its own nearest
      best = *distance;
      bestNumber = *number;
    }
    for (int k = 0; k < 8; ++k) {
      int candidate, candidateNumber;
      if (Edge && (r + kEarlier[k].rows < 0 || c + kEarlier[k].columns < 0 || c + kEarlier[k].columns >= grid.cols)) {
        candidate = kBeyondBorder + kEarlier[k].weight;
        candidateNumber = 0;
      } else {
        candidate = distance[offsets.distance[k]] + kEarlier[k].weight;
        candidateNumber = number[offsets.number[k]];
      }
      if (candidate < best) {
        best = candidate;
        bestNumber = candidateNumber;
      }
    }
    *distance = best;
    *number = bestNumber;
  }
}

// One scan row of a block: the first two rows and two columns at each side read outside the
// picture and take the checked path.
template <int Dir>
void scanRow(const Grid& grid, const Neighbours<Dir>& offsets, int r, int c0, int c1, int& nextNumber) {
  if (r < 2) {
    scanRun<Dir, true>(grid, offsets, r, c0, c1, nextNumber);
    return;
  }
  const int inner0 = std::clamp(2, c0, c1), inner1 = std::clamp(grid.cols - 2, inner0, c1);
  scanRun<Dir, true>(grid, offsets, r, c0, inner0, nextNumber);
  scanRun<Dir, false>(grid, offsets, r, inner0, inner1, nextNumber);
  scanRun<Dir, true>(grid, offsets, r, inner1, c1, nextNumber);
}

// Rows a block has done; a line of its own so that neighbours polling it do not share one.
struct alignas(64) BlockProgress {
  std::atomic<int> rowsDone{0};
};

void waitUntilDone(const BlockProgress& block, int rows) {
  for (int spin = 0; block.rowsDone.load(std::memory_order_acquire) < rows; ++spin)
    if (spin >= kSpinsBeforeYield) std::this_thread::yield();
}

// One pass over the picture in blocks of the sheared coordinate u = c + 2r. rowNumbers[r] holds the
// last seed number given before the part of scan row r not yet scanned (forward pass only).
template <int Dir>
void scanPass(const Grid& grid, int blockCount, std::vector<int>& rowNumbers) {
  const Neighbours<Dir> offsets(grid);
  const long long uEnd = grid.cols + 2LL * (grid.rows - 1);
  auto blockStart = [&](int b) { return static_cast<int>(uEnd * b / blockCount); };
  std::vector<BlockProgress> progress(static_cast<std::size_t>(blockCount));
  std::atomic<int> nextBlock{0};

  // A block is done by whichever worker takes it, in increasing order: the block it waits for is
  // then always taken already, so the scan ends however many workers the library really runs.
  auto scanBlock = [&](int b) {
    const int u0 = blockStart(b), u1 = blockStart(b + 1);
    const int firstRow = std::max(0, (u0 - grid.cols) / 2);
    const int lastRow = std::min(grid.rows - 1, (u1 - 1) / 2);
    for (int r = firstRow; r <= lastRow; ++r) {
      if (b > 0) waitUntilDone(progress[static_cast<std::size_t>(b - 1)], r + 1);
      const int c0 = std::max(0, u0 - 2 * r), c1 = std::min(grid.cols, u1 - 2 * r);
      int number = Dir > 0 ? rowNumbers[static_cast<std::size_t>(r)] : 0;
      scanRow<Dir>(grid, offsets, r, c0, c1, number);
      if (Dir > 0) rowNumbers[static_cast<std::size_t>(r)] = number;
      progress[static_cast<std::size_t>(b)].rowsDone.store(r + 1, std::memory_order_release);
    }
    // No block up to this one has a pixel in the rows below.
    progress[static_cast<std::size_t>(b)].rowsDone.store(grid.rows, std::memory_order_release);
  };
  const int workers = std::max(1, std::min(cv::getNumThreads(), blockCount));
  cv::parallel_for_(cv::Range(0, workers), [&](const cv::Range&) {
    for (int b = nextBlock.fetch_add(1); b < blockCount; b = nextBlock.fetch_add(1)) scanBlock(b);
  }, workers);
}

// The last seed number before each row: seeds are numbered in row-major order.
std::vector<int> seedsBeforeRows(const cv::Mat& mask) {
  std::vector<int> before(static_cast<std::size_t>(mask.rows) + 1, 0);
  cv::parallel_for_(cv::Range(0, mask.rows), [&](const cv::Range& rows) {
    for (int r = rows.start; r < rows.end; ++r) {
      const uchar* pixel = mask.ptr<uchar>(r);
      before[static_cast<std::size_t>(r) + 1] = static_cast<int>(std::count(pixel, pixel + mask.cols, uchar(0)));
    }
  });
  for (std::size_t r = 1; r < before.size(); ++r) before[r] += before[r - 1];
  return before;
}

void fixedPointToPixels(cv::Mat& distances) {
  cv::parallel_for_(cv::Range(0, distances.rows), [&](const cv::Range& rows) {
    for (int r = rows.start; r < rows.end; ++r) {
      float* pixel = distances.ptr<float>(r);
      const int* fixed = reinterpret_cast<const int*>(pixel);
      for (int c = 0; c < distances.cols; ++c)
        pixel[c] = static_cast<float>(std::min(fixed[c], kLargestDistance)) * kPixelsPerUnit;
    }
  });
}

// Below about 60,000 pixels the library's single-threaded scan was as fast as the threads here; at
// 100,000 the threads take two thirds of its time.
constexpr double kParallelPixels = 100000;

}  // namespace

void parallelPixelDistanceTransform(const cv::Mat& mask, cv::Mat& distances, cv::Mat& pixelNumbers,
                                    int blockCount) {
  CV_Assert(mask.type() == CV_8UC1 && mask.rows <= kMaxParallelSide && mask.cols <= kMaxParallelSide);
  distances.create(mask.size(), CV_32FC1);
  pixelNumbers.create(mask.size(), CV_32SC1);
  if (mask.empty()) return;
  const Grid grid{mask.rows,
                  mask.cols,
                  mask.data,
                  static_cast<std::ptrdiff_t>(mask.step1()),
                  reinterpret_cast<int*>(distances.data),
                  static_cast<std::ptrdiff_t>(distances.step1()),
                  pixelNumbers.ptr<int>(),
                  static_cast<std::ptrdiff_t>(pixelNumbers.step1())};
  const long long uEnd = grid.cols + 2LL * (grid.rows - 1);
  blockCount = static_cast<int>(std::clamp<long long>(blockCount, 1, uEnd));
  std::vector<int> rowNumbers = seedsBeforeRows(mask);
  scanPass<1>(grid, blockCount, rowNumbers);
  scanPass<-1>(grid, blockCount, rowNumbers);
  fixedPointToPixels(distances);
}

void pixelDistanceTransform(const cv::Mat& mask, cv::Mat& distances, cv::Mat& pixelNumbers) {
  if (static_cast<double>(mask.total()) < kParallelPixels || mask.rows > kMaxParallelSide ||
      mask.cols > kMaxParallelSide || cv::getNumThreads() < 2) {
    cv::distanceTransform(mask, distances, pixelNumbers, cv::DIST_L2, cv::DIST_MASK_PRECISE, cv::DIST_LABEL_PIXEL);
    return;
  }
  // Four blocks a thread were fastest at 12 megapixels: fewer leave threads idle at the ends of the
  // picture, more pay for more waits on narrower rows.
  parallelPixelDistanceTransform(mask, distances, pixelNumbers, 4 * cv::getNumThreads());
}
