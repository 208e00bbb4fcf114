/*
 * Builds and applies a block-diagonal change of variables for a minimiser. The constructor drops
 * unusable blocks and gives each remaining one a unit scale. refresh moves the origin and replaces
 * each block's scale using finite-difference Hessians taken from the gradient. variablesAt and
 * scaledGradient then map points and gradients through that same S.
 */
#include "CurvatureScaling.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

std::vector<double> unitScale(size_t size) {
  std::vector<double> s(size * size, 0.0);
  for (size_t i = 0; i < size; ++i) s[i * size + i] = 1;
  return s;
}

// V diag(1 / sqrt(max(|lambda|, least))) V^T of the symmetric part of the Hessian H = V diag(lambda)
// V^T, by rows; a unit scale where H or least is not usable.
std::vector<double> inverseRootOf(const Eigen::MatrixXd& hessian, double least) {
  const Eigen::Index size = hessian.rows();
  // A non-finite Hessian gives the identity, as does a least curvature that is zero, negative, NaN
  // or infinite; !(least > 0) also catches NaN.
  if (!hessian.allFinite() || !(least > 0) || !std::isfinite(least)) return unitScale(size);
  // Averaging H with its transpose removes the asymmetry the differences leave, so the symmetric
  // eigensolver applies.
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(0.5 * (hessian + hessian.transpose()));
  if (solver.info() != Eigen::Success) return unitScale(size);
  // Each eigenvalue becomes 1/sqrt(max(|lambda|, least)): with least 0.01, lambda -4 gives 0.5,
  // and lambda 1e-6 gives 10 rather than 1000.
  const Eigen::VectorXd scales =
      solver.eigenvalues().unaryExpr([least](double lambda) { return 1 / std::sqrt(std::max(std::fabs(lambda), least)); });
  const Eigen::MatrixXd s = solver.eigenvectors() * scales.asDiagonal() * solver.eigenvectors().transpose();
  std::vector<double> rows(size * size);
  for (Eigen::Index i = 0; i < size; ++i)
    for (Eigen::Index j = 0; j < size; ++j) rows[i * size + j] = s(i, j);
  return rows;
}

}  // namespace

CurvatureScaling::CurvatureScaling(size_t count, std::vector<ScalingBlock> blocks)
    : count_(count), blocks_(std::move(blocks)), origin_(count, 0.0) {
  // Empty blocks and blocks reaching past count are dropped, so every later index block.start + i
  // stays below count.
  blocks_.erase(std::remove_if(blocks_.begin(), blocks_.end(),
                               [count](const ScalingBlock& b) { return b.size == 0 || b.start + b.size > count; }),
                blocks_.end());
  for (const ScalingBlock& block : blocks_) scales_.push_back(unitScale(block.size));
}

void CurvatureScaling::refresh(const std::vector<double>& x, const Gradient& gradient) {
  origin_ = x;
  if (blocks_.empty()) return;
  std::vector<double> base(count_), stepped(count_), probe = x;
  gradient(x.data(), base.data());

  std::vector<Eigen::MatrixXd> hessians;
  int colours = 0;
  size_t widest = 0;
  for (const ScalingBlock& block : blocks_) {
    hessians.emplace_back(block.size, block.size);
    colours = std::max(colours, block.colour + 1);
    widest = std::max(widest, block.size);
  }
  // Makes one probe per colour and index k, stepping the k-th variable of all that colour's blocks
  // together. Narrower blocks sit out, and a k that no block reaches costs no gradient.
  for (int colour = 0; colour < colours; ++colour) {
    for (size_t k = 0; k < widest; ++k) {
      bool stepping = false;
      for (const ScalingBlock& block : blocks_) {
        if (block.colour != colour || k >= block.size) continue;
        probe[block.start + k] = x[block.start + k] + block.step;
        stepping = true;
      }
      if (!stepping) continue;
      gradient(probe.data(), stepped.data());
      for (size_t b = 0; b < blocks_.size(); ++b) {
        const ScalingBlock& block = blocks_[b];
        if (block.colour != colour || k >= block.size) continue;
        // The step as it was represented, not as it was asked for.
        const size_t column = block.start + k;
        // Dividing by probe - x uses the step actually taken after rounding. If it rounds to zero,
        // the column is not finite and the block keeps a unit scale.
        const double h = probe[column] - x[column];
        for (size_t i = 0; i < block.size; ++i)
          hessians[b](i, k) = (stepped[block.start + i] - base[block.start + i]) / h;
        probe[column] = x[column];
      }
    }
  }
  for (size_t b = 0; b < blocks_.size(); ++b) scales_[b] = inverseRootOf(hessians[b], blocks_[b].leastCurvature);
}

void CurvatureScaling::variablesAt(const double* y, double* x) const {
  scale(y, x);
  for (size_t i = 0; i < count_; ++i) x[i] += origin_[i];
}

// S is symmetric: the gradient with respect to y, S^T g, is S g.
void CurvatureScaling::scaledGradient(const double* g, double* scaled) const { scale(g, scaled); }

void CurvatureScaling::scale(const double* v, double* out) const {
  for (size_t i = 0; i < count_; ++i) out[i] = v[i];
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const ScalingBlock& block = blocks_[b];
    const std::vector<double>& s = scales_[b];
    for (size_t i = 0; i < block.size; ++i) {
      double sum = 0;
      for (size_t j = 0; j < block.size; ++j) sum += s[i * block.size + j] * v[block.start + j];
      out[block.start + i] = sum;
    }
  }
}

}  // namespace ov
