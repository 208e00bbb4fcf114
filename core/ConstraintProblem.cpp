#include "ConstraintProblem.h"

#include "orvane.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multimin.h>

#include <cmath>
#include <iostream>
#include <memory>

namespace ov {

namespace {

constexpr int kMaxIterations = 1000;
constexpr double kGradientTolerance = 1e-3;
constexpr double kInitialStep = 0.01;
// Fletcher's sigma: a step ends where the slope has fallen to a tenth of its start. In scaled
// variables a rough line search serves; a near-exact one mostly ends in GSL's roundoff test (no
// progress) with the gradient still far from zero.
constexpr double kLineSearchTolerance = 0.1;
// The scaling is renewed every so many iterations, at the point reached: the curvature changes as
// the axes turn.
constexpr int kRescalingInterval = 50;

ConstraintProblem& problemOf(void* params) { return *static_cast<ConstraintProblem*>(params); }

// GSL's default error handler aborts the program; within the minimisation every failure is read
// from the status codes instead.
class GslErrorsAsStatus {
public:
  GslErrorsAsStatus() : previous_(gsl_set_error_handler_off()) {}
  ~GslErrorsAsStatus() { gsl_set_error_handler(previous_); }
  GslErrorsAsStatus(const GslErrorsAsStatus&) = delete;
  GslErrorsAsStatus& operator=(const GslErrorsAsStatus&) = delete;

private:
  gsl_error_handler_t* previous_;
};

struct MinimizerFree {
  void operator()(gsl_multimin_fdfminimizer* m) const { gsl_multimin_fdfminimizer_free(m); }
};
struct VectorFree {
  void operator()(gsl_vector* v) const { gsl_vector_free(v); }
};

// The gradient test, except at a point where the objective or its gradient is not a number: from
// there no iteration gets anywhere (each would run to the iteration limit), so the minimisation fails
// at once.
int convergenceAt(const gsl_multimin_fdfminimizer* minimizer) {
  bool finite = std::isfinite(minimizer->f);
  for (size_t i = 0; finite && i < minimizer->gradient->size; ++i)
    finite = std::isfinite(gsl_vector_get(minimizer->gradient, i));
  return finite ? gsl_multimin_test_gradient(minimizer->gradient, kGradientTolerance) : GSL_EBADFUNC;
}

void setVariables(ConstraintProblem& problem, const double* x) {
  problem.stack.restart();
  for (size_t i = 0; i < problem.count; ++i) problem.active[i] = x[i];
}

}  // namespace

// Without a gradient nothing needs recording: the same formulas run on plain doubles.
double evaluateObjective(ConstraintProblem& problem, const double* x) {
  setVariables(problem, x);
  return problem.core->objectiveValue(std::vector<double>(x, x + problem.count));
}

double evaluateObjectiveGradient(ConstraintProblem& problem, const double* x, double* gradient) {
  setVariables(problem, x);
  ADReal y = problem.core->objectiveValue(problem.active);
  problem.stack.reverse(y);
  for (size_t i = 0; i < problem.count; ++i) gradient[i] = problem.active[i].adj();
  return y.val();
}

// The vectors GSL allocates itself are contiguous; a strided one is copied.
class PlainValues {
public:
  explicit PlainValues(const gsl_vector* v) : vector_(v) {
    if (v->stride == 1) return;
    copy_.resize(v->size);
    for (size_t i = 0; i < v->size; ++i) copy_[i] = gsl_vector_get(v, i);
  }
  const double* data() const { return vector_->stride == 1 ? vector_->data : copy_.data(); }

private:
  const gsl_vector* vector_;
  std::vector<double> copy_;
};

double objectiveF(const gsl_vector* y, void* params) {
  ConstraintProblem& problem = problemOf(params);
  problem.point.resize(problem.count);
  problem.scaling.variablesAt(PlainValues(y).data(), problem.point.data());
  return evaluateObjective(problem, problem.point.data());
}

void objectiveFdf(const gsl_vector* y, void* params, double* f, gsl_vector* gradient) {
  ConstraintProblem& problem = problemOf(params);
  problem.point.resize(problem.count);
  problem.gradient.resize(problem.count);
  problem.scaledGradient.resize(problem.count);
  problem.scaling.variablesAt(PlainValues(y).data(), problem.point.data());
  *f = evaluateObjectiveGradient(problem, problem.point.data(), problem.gradient.data());
  problem.scaling.scaledGradient(problem.gradient.data(), problem.scaledGradient.data());
  for (size_t i = 0; i < problem.count; ++i) gsl_vector_set(gradient, i, problem.scaledGradient[i]);
}

void objectiveDf(const gsl_vector* y, void* params, gsl_vector* gradient) {
  double unused = 0;
  objectiveFdf(y, params, &unused, gradient);
}

bool minimizeBfgs(ConstraintProblem& problem) {
  if (problem.count == 0) {
    problem.count = problem.startValues->size();
    problem.active = std::vector<ADReal>(problem.count);
  }
  gsl_multimin_function_fdf function;
  function.f = objectiveF;
  function.df = objectiveDf;
  function.fdf = objectiveFdf;
  function.n = problem.count;
  function.params = &problem;

  const GslErrorsAsStatus errorsAsStatus;
  problem.scaling = CurvatureScaling(problem.count, problem.core->scalingBlocks());
  const auto gradientAt = [&problem](const double* x, double* g) { evaluateObjectiveGradient(problem, x, g); };
  std::unique_ptr<gsl_vector, VectorFree> origin(gsl_vector_calloc(problem.count));
  std::unique_ptr<gsl_multimin_fdfminimizer, MinimizerFree> minimizer(
      gsl_multimin_fdfminimizer_alloc(gsl_multimin_fdfminimizer_vector_bfgs2, problem.count));
  // Scales the variables at x and starts the minimiser there, at the new origin.
  const auto startAt = [&](const std::vector<double>& x) {
    problem.scaling.refresh(x, gradientAt);
    int status = gsl_multimin_fdfminimizer_set(minimizer.get(), &function, origin.get(), kInitialStep,
                                               kLineSearchTolerance);
    // A start that already passes the test is the minimum: an iteration would still step away from
    // it by the initial step, and the outer loop would never see its point stay.
    if (status == GSL_SUCCESS) status = convergenceAt(minimizer.get());
    return status;
  };
  int status = startAt(*problem.startValues);
  int iterations = 0;
  while (status == GSL_CONTINUE && iterations < kMaxIterations) {
    ++iterations;
    status = gsl_multimin_fdfminimizer_iterate(minimizer.get());
    if (status != GSL_SUCCESS) break;
    status = convergenceAt(minimizer.get());
    if (status == GSL_CONTINUE && iterations % kRescalingInterval == 0 && iterations < kMaxIterations) {
      std::vector<double> reached(problem.count);
      problem.scaling.variablesAt(PlainValues(minimizer->x).data(), reached.data());
      status = startAt(reached);
    }
  }
  minimizer.reset();
  origin.reset();

  if (status == GSL_SUCCESS) {
    std::cout << "Minimum found after " << iterations << " iterations\n";
    return true;
  }
  std::cout << "Minimizer failed after " << iterations << " iterations: " << gsl_strerror(status) << "\n";
  return false;
}

void updatePenalty(double& mu, double& eta, double squaredResiduals) {
  if (squaredResiduals < eta) {
    eta /= std::sqrt(mu);
    return;
  }
  mu = 2 * mu > 1000 ? 1000 : 2 * mu;
  eta = 1 / std::sqrt(mu);
}

}  // namespace ov
