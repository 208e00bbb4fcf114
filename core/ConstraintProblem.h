#pragma once

#include "ADRecording.h"
#include "CurvatureScaling.h"

#include <gsl/gsl_vector.h>

#include <cstddef>
#include <vector>

namespace ov {

class Orvane;

// One run of the constraint optimisation: the core whose objective is minimised, its start
// vector, and the recording and the differentiable copies of the variables that the objective is
// evaluated on. Each objective evaluation with a gradient is one new recording and one reverse
// pass, since the objective branches on the values of its variables.
struct ConstraintProblem {
  ConstraintProblem(Orvane* core, std::vector<double>* startValues) : startValues(startValues), core(core) {}

  std::vector<double>* startValues;  // not owned
  size_t count = 0;                  // number of variables; set by the first minimisation
  ADRecording stack;
  std::vector<ADReal> active;  // after every evaluation: the point last evaluated
  Orvane* core;
  // The variables the minimiser moves in, set by each minimisation (the identity until then).
  CurvatureScaling scaling{0, {}};
  // Scratch of the callbacks: x, the gradient with respect to x and with respect to the scaled
  // variables.
  std::vector<double> point, gradient, scaledGradient;
};

// One inner minimisation from *startValues with GSL's vector BFGS2 (initial step 0.01, line
// search tolerance 0.1) until the gradient norm is below 1e-3 (a start where it already is takes
// no iteration), an iteration fails, the objective or its gradient is not a number (a failure, at
// once) or 1000 iterations have run. The minimiser moves in the
// variables of the core's curvature scaling (Orvane::scalingBlocks), taken at the start point and
// again every 50 iterations at the point reached: GSL's BFGS2 keeps no curvature but that of its
// last step and would otherwise zig-zag for hundreds of iterations between the stiff directions of
// the relations and the soft ones of the data terms; its gradient test, in the scaled variables,
// weighs every direction by how far it is from its minimum. Writes "Minimum found after N
// iterations" or "Minimizer failed after N iterations: <GSL's text>" to standard output. True when
// a minimum was found. The minimiser's own point is not kept: afterwards problem.active holds the
// point of the last evaluation.
bool minimizeBfgs(ConstraintProblem& problem);

// The callbacks of the GSL function, on the minimiser's scaled variables (problem.scaling); params
// is the ConstraintProblem.
double objectiveF(const gsl_vector* y, void* params);
void objectiveDf(const gsl_vector* y, void* params, gsl_vector* gradient);
void objectiveFdf(const gsl_vector* y, void* params, double* f, gsl_vector* gradient);

// The objective at x (count values), without a gradient.
double evaluateObjective(ConstraintProblem& problem, const double* x);
// The objective at x, and its gradient with respect to every variable in gradient (count values).
double evaluateObjectiveGradient(ConstraintProblem& problem, const double* x, double* gradient);

// The penalty rule between outer iterations, from the sum of squared residuals at the new point:
// below eta (strictly) the penalty mu stays and eta is divided by sqrt(mu); otherwise mu doubles,
// but is 1000 where the double would exceed 1000, and eta = 1 / sqrt(mu).
void updatePenalty(double& mu, double& eta, double squaredResiduals);

}  // namespace ov
