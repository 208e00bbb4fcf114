#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace ov {

// A group of variables that CurvatureScaling scales together.
struct ScalingBlock {
  size_t start = 0;  // index of the block's first variable
  size_t size = 0;   // number of its variables
  // Blocks of one colour share no term of the objective: the objective's second derivatives
  // between their variables are zero, so that one gradient difference serves all of them.
  int colour = 0;
  double step = 0;  // difference step in the variables' units
  // The curvature a direction is scaled for at least: a direction the objective hardly curves in
  // would otherwise be stretched without bound.
  double leastCurvature = 0;
};

// A change of variables for a minimiser, x = origin + S y. S is symmetric and block-diagonal (the
// blocks do not overlap): over each block it is the inverse square root of the objective's
// curvature there (its Hessian block, each eigenvalue taken by its magnitude and at least the
// block's least curvature); variables in no block keep a unit scale. In y every direction curves
// about alike, which a quasi-Newton method that keeps no curvature but that of its last step (GSL's
// vector_bfgs2) needs to make headway where stiff and soft directions meet.
class CurvatureScaling {
public:
  // gradient(x, g): the objective's gradient at x (count values) into g (count values).
  using Gradient = std::function<void(const double* x, double* gradient)>;

  // The identity, at the origin 0.
  CurvatureScaling(size_t count, std::vector<ScalingBlock> blocks);

  // Makes x the origin and takes S from the curvature at x: per colour, every variable k of the
  // colour's blocks is stepped at once and the gradient difference gives column k of each of those
  // blocks' Hessians. 1 + (block size) x (colours) gradients. A block whose Hessian is not finite
  // keeps a unit scale.
  void refresh(const std::vector<double>& x, const Gradient& gradient);

  // x = origin + S y (count values each).
  void variablesAt(const double* y, double* x) const;
  // The gradient with respect to y, S g, from the gradient g with respect to x.
  void scaledGradient(const double* g, double* scaled) const;

private:
  // out = S v (count values each).
  void scale(const double* v, double* out) const;

  size_t count_;
  std::vector<ScalingBlock> blocks_;
  std::vector<std::vector<double>> scales_;  // per block, its part of S, size x size by rows
  std::vector<double> origin_;
};

}  // namespace ov
