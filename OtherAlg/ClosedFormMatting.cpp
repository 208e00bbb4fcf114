#include "ClosedFormMatting.h"

#include <Eigen/Dense>
#include <Eigen/IterativeLinearSolvers>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Triplet = Eigen::Triplet<double>;

constexpr double kDataWeight = 100.0;       // lambda of the soft trimap constraint
constexpr double kWindowEpsilon = 1e-7;     // regularisation of the window covariance
constexpr double kUsableResidual = 1e-6;    // relative residual a solution must reach

bool knownForeground(uchar v) { return v >= 230; }
bool knownBackground(uchar v) { return v <= 25; }

int pixelIndex(int x, int y, int H) { return x * H + y; }

// Numbers the marked pixels (indexMap >= 0) in ascending pixel index and lists them.
void numberSystem(std::vector<int>& indexMap, std::vector<int>& pixels) {
  pixels.clear();
  for (int p = 0; p < static_cast<int>(indexMap.size()); ++p) {
    if (indexMap[p] < 0) continue;
    indexMap[p] = static_cast<int>(pixels.size());
    pixels.push_back(p);
  }
}

Eigen::Vector3d colourAt(const cv::Mat& region, int x, int y) {
  const cv::Vec3b& c = region.at<cv::Vec3b>(y, x);
  return Eigen::Vector3d(c[0], c[1], c[2]) / 255.0;
}

// Saturating conversion of a colour in [0, 1] to a byte.
uchar toByte(double v) {
  const double scaled = 255.0 * v;
  if (scaled > 255) return 255;
  if (scaled < 0) return 0;
  return static_cast<uchar>(std::floor(scaled + 0.5));
}

// Two pixels of one 3 x 3 window are at most two columns and two rows apart: the Laplacian's row of
// a pixel is a 5 x 5 stencil around it, accumulated here before the sparse matrix is built.
constexpr int kStencilSide = 5;
constexpr int kStencilSize = kStencilSide * kStencilSide;

int stencilSlot(int dx, int dy) { return (dx + 2) * kStencilSide + (dy + 2); }

struct LaplacianStencils {
  explicit LaplacianStencils(int n) : values(static_cast<size_t>(n) * kStencilSize, 0.0), used(values.size(), 0) {}
  void add(int row, int dx, int dy, double value) {
    const size_t slot = static_cast<size_t>(row) * kStencilSize + stencilSlot(dx, dy);
    values[slot] += value;
    used[slot] = 1;
  }
  std::vector<double> values;
  std::vector<unsigned char> used;
};

// Adds the 81 affinities w_ij of the window centred on (x, y): -w_ij to L(i, j) and w_ij to the
// diagonal L(i, i), so that L = D - W with D the row sums of W.
void addWindowAffinities(const cv::Mat& region, int x, int y, const std::vector<int>& indexMap,
                         LaplacianStencils& stencils) {
  const int H = region.rows;
  Eigen::Matrix<double, 9, 3> colours;
  std::array<int, 9> members;
  std::array<cv::Point, 9> offsets;
  int k = 0;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy, ++k) {
      colours.row(k) = colourAt(region, x + dx, y + dy).transpose();
      members[k] = indexMap[pixelIndex(x + dx, y + dy, H)];
      offsets[k] = cv::Point(dx, dy);
    }
  const Eigen::RowVector3d mean = colours.colwise().mean();
  const Eigen::Matrix3d covariance = colours.transpose() * colours / 9.0 - mean.transpose() * mean +
                                     Eigen::Matrix3d::Identity() * (kWindowEpsilon / 9.0);
  const Eigen::Matrix<double, 9, 3> centred = colours.rowwise() - mean;
  const Eigen::Matrix<double, 9, 9> affinity =
      (Eigen::Matrix<double, 9, 9>::Ones() + centred * covariance.inverse() * centred.transpose()) / 9.0;
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) {
      const cv::Point step = offsets[j] - offsets[i];
      stencils.add(members[i], step.x, step.y, -affinity(i, j));
      stencils.add(members[i], 0, 0, affinity(i, j));
    }
}

// The sparse matrix of the stencils. The Laplacian is symmetric, so each pixel's row is stored as
// its column, in ascending order, straight into the compressed storage.
MattingMatrix laplacianFromStencils(const LaplacianStencils& stencils, const std::vector<int>& indexMap,
                                    const std::vector<int>& pixels, int H) {
  const int n = static_cast<int>(pixels.size());
  MattingMatrix laplacian(n, n);
  laplacian.reserve(std::count(stencils.used.begin(), stencils.used.end(), 1));
  for (int a = 0; a < n; ++a) {
    laplacian.startVec(a);
    const int x = pixels[a] / H, y = pixels[a] % H;
    for (int dx = -2; dx <= 2; ++dx)
      for (int dy = -2; dy <= 2; ++dy) {
        const size_t slot = static_cast<size_t>(a) * kStencilSize + stencilSlot(dx, dy);
        if (stencils.used[slot]) laplacian.insertBack(indexMap[pixelIndex(x + dx, y + dy, H)], a) = stencils.values[slot];
      }
  }
  laplacian.finalize();
  return laplacian;
}

// Starting alpha: 1 for known foreground, 0 for known background, v / 255 in the unknown band.
cv::Mat startingAlpha(const cv::Mat& trimap) {
  cv::Mat alpha(trimap.size(), CV_64FC1);
  for (int y = 0; y < trimap.rows; ++y)
    for (int x = 0; x < trimap.cols; ++x) {
      const uchar v = trimap.at<uchar>(y, x);
      alpha.at<double>(y, x) = knownForeground(v) ? 1.0 : knownBackground(v) ? 0.0 : v / 255.0;
    }
  return alpha;
}

bool isUnknown(double alpha) { return alpha >= 0.02 && alpha <= 0.98; }

// One row of a difference operator: +1 at p, -1 at its partner q.
struct DifferenceRow {
  int p;
  int q;
};

// The rows of the horizontal, vertical, diagonal and anti-diagonal difference operators that touch
// the unknown band.
std::vector<DifferenceRow> gradientOperators(const cv::Mat& alpha) {
  const int W = alpha.cols, H = alpha.rows;
  struct Partner {
    int dx, dy, yFrom, yTo;  // rows for 0 <= x < W - dx, yFrom <= y < H - yTo
  };
  const Partner partners[] = {{1, 0, 0, 0}, {0, 1, 0, 1}, {1, 1, 0, 1}, {1, -1, 1, 0}};
  std::vector<DifferenceRow> rows;
  for (const Partner& partner : partners)
    for (int x = 0; x + partner.dx < W; ++x)
      for (int y = partner.yFrom; y < H - partner.yTo; ++y) {
        const int qx = x + partner.dx, qy = y + partner.dy;
        if (isUnknown(alpha.at<double>(y, x)) || isUnknown(alpha.at<double>(qy, qx)))
          rows.push_back({pixelIndex(x, y, H), pixelIndex(qx, qy, H)});
      }
  return rows;
}

// Both pixels of every operator row and every pixel of fractional alpha, in system numbering.
void collectSystemPixels(const cv::Mat& alpha, const std::vector<DifferenceRow>& rows, std::vector<int>& indexMap,
                         std::vector<int>& pixels) {
  const int H = alpha.rows;
  indexMap.assign(static_cast<size_t>(alpha.cols) * H, -1);
  for (const DifferenceRow& row : rows) indexMap[row.p] = indexMap[row.q] = 0;
  for (int x = 0; x < alpha.cols; ++x)
    for (int y = 0; y < H; ++y) {
      const double a = alpha.at<double>(y, x);
      if (a != 0.0 && a != 1.0) indexMap[pixelIndex(x, y, H)] = 0;
    }
  numberSystem(indexMap, pixels);
}

double alphaOf(const cv::Mat& alpha, int p) { return alpha.at<double>(p % alpha.rows, p / alpha.rows); }

double foregroundPrior(double a) {
  return (a > 0.7 ? 0.03 * a : 0.0) + (a > 0.98 ? 100.0 : 0.0) + (a < 0.02 ? 0.01 : 0.0);
}

double backgroundPrior(double a) {
  return (a < 0.3 ? 0.03 * (1 - a) : 0.0) + (a < 0.02 ? 100.0 : 0.0) + (a > 0.98 ? 0.01 : 0.0);
}

// The 2n x 2n matrix of the colour estimate, F unknowns first: the smoothness terms
// D^T diag(s^2) D of every operator row, the compositing and prior diagonals and the coupling of
// F and B at each pixel.
MattingMatrix colourSystemMatrix(const cv::Mat& alpha, const std::vector<DifferenceRow>& rows,
                                 const std::vector<int>& indexMap, const std::vector<int>& pixels) {
  const int n = static_cast<int>(pixels.size());
  std::vector<Triplet> triplets;
  triplets.reserve(rows.size() * 8 + static_cast<size_t>(n) * 4);
  for (const DifferenceRow& row : rows) {
    const double ap = alphaOf(alpha, row.p);
    const double root = std::sqrt(std::fabs(ap - alphaOf(alpha, row.q)));
    const double sF = root + 0.003 * (1 - ap), sB = root + 0.003 * ap;
    const int a = indexMap[row.p], b = indexMap[row.q];
    for (const auto& [offset, weight] : {std::pair<int, double>{0, sF * sF}, {n, sB * sB}}) {
      triplets.emplace_back(offset + a, offset + a, weight);
      triplets.emplace_back(offset + b, offset + b, weight);
      triplets.emplace_back(offset + a, offset + b, -weight);
      triplets.emplace_back(offset + b, offset + a, -weight);
    }
  }
  for (int a = 0; a < n; ++a) {
    const double al = alphaOf(alpha, pixels[a]);
    const double wF = foregroundPrior(al), wB = backgroundPrior(al);
    triplets.emplace_back(a, a, al * al + wF * wF);
    triplets.emplace_back(n + a, n + a, (1 - al) * (1 - al) + wB * wB);
    triplets.emplace_back(a, n + a, al * (1 - al));
    triplets.emplace_back(n + a, a, al * (1 - al));
  }
  MattingMatrix matrix(2 * n, 2 * n);
  matrix.setFromTriplets(triplets.begin(), triplets.end());
  return matrix;
}

// Right-hand sides of the colour estimate, one column per channel.
Eigen::MatrixXd colourRightHandSides(const cv::Mat& region, const cv::Mat& alpha, const std::vector<int>& pixels) {
  const int n = static_cast<int>(pixels.size());
  const int H = region.rows;
  Eigen::MatrixXd rhs(2 * n, 3);
  for (int a = 0; a < n; ++a) {
    const int p = pixels[a];
    const double al = alphaOf(alpha, p);
    const double wF = foregroundPrior(al), wB = backgroundPrior(al);
    const Eigen::Vector3d I = colourAt(region, p / H, p % H);
    rhs.row(a) = ((al + (al > 0.02 ? wF * wF : 0.0)) * I).transpose();
    rhs.row(n + a) = ((1 - al + (al < 0.98 ? wB * wB : 0.0)) * I).transpose();
  }
  return rhs;
}

// Outside the colour system alpha is exactly 0 or 1: the pixel is all foreground or all background.
void copyOutsideSystem(const cv::Mat& region, const cv::Mat& alpha, const std::vector<int>& indexMap,
                       ForegroundBackground& result) {
  const int H = region.rows;
  for (int x = 0; x < region.cols; ++x)
    for (int y = 0; y < H; ++y) {
      if (indexMap[pixelIndex(x, y, H)] >= 0) continue;
      cv::Mat& target = alpha.at<double>(y, x) == 1.0 ? result.foreground : result.background;
      target.at<cv::Vec3b>(y, x) = region.at<cv::Vec3b>(y, x);
    }
}

}  // namespace

MattingSystem mattingLaplacian(const cv::Mat& region, const cv::Mat& known) {
  const int W = region.cols, H = region.rows;
  MattingSystem system;
  system.indexMap.assign(static_cast<size_t>(W) * H, -1);
  if (W < 3 || H < 3) return system;

  cv::Mat eroded;
  cv::erode(known, eroded, cv::Mat());
  std::vector<cv::Point> centres;
  for (int x = 1; x <= W - 2; ++x)
    for (int y = 1; y <= H - 2; ++y) {
      if (eroded.at<uchar>(y, x) != 0) continue;
      centres.emplace_back(x, y);
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) system.indexMap[pixelIndex(x + dx, y + dy, H)] = 0;
    }
  numberSystem(system.indexMap, system.pixels);

  LaplacianStencils stencils(static_cast<int>(system.pixels.size()));
  for (const cv::Point& centre : centres) addWindowAffinities(region, centre.x, centre.y, system.indexMap, stencils);
  system.laplacian = laplacianFromStencils(stencils, system.indexMap, system.pixels, H);
  return system;
}

namespace {

// Eigen's AMD ordering of a general matrix first forms the pattern of A + A^T, which takes as long
// as the ordering itself on a texture region's systems. The factorisation hands its ordering the
// whole symmetric matrix, whose pattern is that sum already: seen as self-adjoint, its lower
// triangle gives the same ordering without the sum.
struct SymmetricAMDOrdering {
  using PermutationType = Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int>;
  void operator()(const MattingMatrix& symmetric, PermutationType& permutation) const {
    Eigen::AMDOrdering<int>()(symmetric.selfadjointView<Eigen::Lower>(), permutation);
  }
};

// Fills the columns of solution that solve's result solves well enough, leaving the others.
// The solver's own status is not enough: an iterative solver reports no convergence for a result
// that stops short of its tolerance yet solves the system well, and a breakdown or a singular
// factor can leave NaN or infinity behind, whose residual fails the comparison.
template <typename Solve>
void takeUsableColumns(const MattingMatrix& A, const Eigen::MatrixXd& b, Solve solve, SparseSolution& solution) {
  for (Eigen::Index k = 0; k < b.cols(); ++k) {
    if (solution.usable[k]) continue;
    const Eigen::VectorXd column = solve(b.col(k));
    const double residual = (A * column - b.col(k)).norm();
    solution.usable[k] = residual <= kUsableResidual * std::max(b.col(k).norm(), 1e-300);
    solution.x.col(k) = column;
  }
}

}  // namespace

SparseSolution solveSparse(const MattingMatrix& A, const Eigen::MatrixXd& b) {
  SparseSolution solution;
  solution.x = Eigen::MatrixXd::Zero(A.cols(), b.cols());
  solution.usable.assign(b.cols(), false);
  // The matting systems are symmetric: a sparse LDL^T factorisation solves them to rounding error
  // in a fraction of the time BiCGSTAB needs to reach its tolerance. It reads the lower triangle
  // only, so what it does not solve (a singular system, a matrix that is not symmetric) fails the
  // residual against the whole matrix and goes to BiCGSTAB.
  Eigen::SimplicialLDLT<MattingMatrix, Eigen::Lower, SymmetricAMDOrdering> factor(A);
  if (factor.info() == Eigen::Success)
    takeUsableColumns(A, b, [&factor](const Eigen::VectorXd& column) { return Eigen::VectorXd(factor.solve(column)); },
                      solution);
  if (std::all_of(solution.usable.begin(), solution.usable.end(), [](bool usable) { return usable; })) return solution;
  Eigen::BiCGSTAB<MattingMatrix, Eigen::IncompleteLUT<double>> solver;
  solver.compute(A);
  if (solver.info() != Eigen::Success) return solution;
  takeUsableColumns(A, b, [&solver](const Eigen::VectorXd& column) { return Eigen::VectorXd(solver.solve(column)); },
                    solution);
  return solution;
}

AlphaMatte solveAlpha(const cv::Mat& region, const cv::Mat& trimap) {
  AlphaMatte matte;
  matte.alpha8 = trimap.clone();
  matte.alpha = startingAlpha(trimap);
  cv::Mat known(trimap.size(), CV_8UC1);
  for (int y = 0; y < trimap.rows; ++y)
    for (int x = 0; x < trimap.cols; ++x) {
      const uchar v = trimap.at<uchar>(y, x);
      known.at<uchar>(y, x) = knownForeground(v) || knownBackground(v) ? 1 : 0;
    }

  MattingSystem system = mattingLaplacian(region, known);
  const int n = static_cast<int>(system.pixels.size());
  if (n == 0) return matte;
  const int H = region.rows;
  MattingMatrix& A = system.laplacian;
  Eigen::MatrixXd b = Eigen::MatrixXd::Zero(n, 1);
  for (int a = 0; a < n; ++a) {
    const int p = system.pixels[a];
    if (!known.at<uchar>(p % H, p / H)) continue;
    A.coeffRef(a, a) += kDataWeight;
    if (knownForeground(trimap.at<uchar>(p % H, p / H))) b(a, 0) = kDataWeight;
  }

  const SparseSolution solution = solveSparse(A, b);
  if (!solution.usable[0]) {
    matte.solved = false;
    return matte;
  }
  for (int a = 0; a < n; ++a) {
    const int p = system.pixels[a];
    const double alpha = std::clamp(solution.x(a, 0), 0.0, 1.0);
    matte.alpha.at<double>(p % H, p / H) = alpha;
    matte.alpha8.at<uchar>(p % H, p / H) = static_cast<uchar>(std::floor(255 * alpha + 0.5));
  }
  return matte;
}

ForegroundBackground solveForegroundBackground(const cv::Mat& region, const cv::Mat& alpha) {
  ForegroundBackground result;
  result.foreground = cv::Mat::zeros(region.size(), region.type());
  result.background = cv::Mat::zeros(region.size(), region.type());
  const std::vector<DifferenceRow> rows = gradientOperators(alpha);
  std::vector<int> indexMap, pixels;
  collectSystemPixels(alpha, rows, indexMap, pixels);
  copyOutsideSystem(region, alpha, indexMap, result);
  const int n = static_cast<int>(pixels.size());
  if (n == 0) return result;

  const SparseSolution solution =
      solveSparse(colourSystemMatrix(alpha, rows, indexMap, pixels), colourRightHandSides(region, alpha, pixels));
  const int H = region.rows;
  for (int channel = 0; channel < 3; ++channel) {
    const bool usable = solution.usable[channel];
    result.solved = result.solved && usable;
    for (int a = 0; a < n; ++a) {
      const int x = pixels[a] / H, y = pixels[a] % H;
      const uchar own = region.at<cv::Vec3b>(y, x)[channel];
      result.foreground.at<cv::Vec3b>(y, x)[channel] = usable ? toByte(solution.x(a, channel)) : own;
      result.background.at<cv::Vec3b>(y, x)[channel] = usable ? toByte(solution.x(n + a, channel)) : own;
    }
  }
  return result;
}
