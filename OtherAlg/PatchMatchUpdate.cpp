#include "PatchMatchUpdate.h"

#include "FillRandom.h"
#include "PatchMatchLevel.h"
#include "Prefetch.h"

#include <cmath>

namespace {

constexpr int kOutsideCounter = 10000;
constexpr float kOutsidePenalty = 20.0f;

inline float distance(const cv::Vec3f& a, const cv::Vec3f& b) {
  const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

inline cv::Point displacementAt(const cv::Mat& field, cv::Point p) {
  const cv::Vec2i& d = field.at<cv::Vec2i>(p);
  return {d[0], d[1]};
}

}  // namespace

bool isValidSourceCentre(const PatchMatchLevel& level, cv::Point p, cv::Point S) {
  return level.insideLevel(S) && level.hole().at<uchar>(S) == 0 &&
         level.labels().at<int>(S) == level.labelView().at<int>(p);
}

float averagedPatchCost(const PatchMatchLevel& level, cv::Point p, cv::Point d) {
  const int R = level.patchRadius();
  const cv::Point S = p + level.workRect().tl() + d;
  float sum = 0;
  int count = 0;
  for (int dy = -R; dy <= R; ++dy) {
    for (int dx = -R; dx <= R; ++dx) {
      const cv::Point s = S + cv::Point(dx, dy), t = p + cv::Point(dx, dy);
      if (!level.insideLevel(s) || !level.insideWork(t)) continue;
      if (level.grownHole().at<uchar>(t) && level.counterView().at<int>(t) <= 0) continue;
      if (level.hole().at<uchar>(s) > 10) {
        const cv::Point sWork = s - level.workRect().tl();
        if (!level.insideWork(sWork) || level.counterView().at<int>(sWork) <= 0) continue;
      }
      sum += distance(level.image().at<cv::Vec3f>(s), level.imageView().at<cv::Vec3f>(t));
      ++count;
    }
  }
  return count == 0 ? kInvalidCost : sum / static_cast<float>(count);
}

float fullPatchCost(const PatchMatchLevel& level, cv::Point p, cv::Point d, float bound) {
  const int R = level.patchRadius();
  const cv::Point S = p + level.workRect().tl() + d;
  // Every source pixel must lie inside the image and outside the hole, whatever the order in
  // which they would be visited.
  if (!level.freePatchAt(S)) return kInvalidCost;

  const cv::Size work = level.workSize();
  const bool targetInside = p.x - R >= 0 && p.y - R >= 0 && p.x + R < work.width && p.y + R < work.height;
  float sum = 0;
  for (int dy = -R; dy <= R; ++dy) {
    const cv::Vec3f* from = level.image().ptr<cv::Vec3f>(S.y + dy) + S.x;
    const int ty = p.y + dy;
    if (targetInside) {
      const cv::Vec3f* to = level.imageView().ptr<cv::Vec3f>(ty) + p.x;
      for (int dx = -R; dx <= R; ++dx) sum += distance(from[dx], to[dx]);
    } else {
      for (int dx = -R; dx <= R; ++dx) {
        const int tx = p.x + dx;
        if (tx < 0 || ty < 0 || tx >= work.width || ty >= work.height)
          sum += kOutsidePenalty;
        else
          sum += distance(from[dx], level.imageView().at<cv::Vec3f>(ty, tx));
      }
    }
    // The terms are never negative, so a sum that has reached the bound stays there.
    if (sum >= bound) return sum;
  }
  return sum;
}

void addPropagationCandidates(const PatchMatchLevel& level, cv::Point p, int counter, CandidateList& candidates) {
  static const cv::Point kOffsets[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  const cv::Point P = p + level.workRect().tl();
  for (const cv::Point& offset : kOffsets) {
    const cv::Point n = p + offset;
    if (!level.insideWork(n)) continue;
    const int ahead = level.counterView().at<int>(n) - counter;
    if (ahead != 1 && ahead != 2) continue;
    const cv::Point d = displacementAt(level.nnfView(), n);
    if (d == candidates.last() || !isValidSourceCentre(level, p, P + d)) continue;
    candidates.add(d);
  }
}

std::array<cv::Point, 3> randomSearchSteps(FillRandom& random) {
  std::array<cv::Point, 3> steps;
  int range = 3;
  for (cv::Point& step : steps) {
    const int a = random.libraryDraw(), b = random.libraryDraw();
    step = cv::Point(b % range, a % range);
    range *= 2;
  }
  return steps;
}

void updatePixel(PatchMatchLevel& level, cv::Point p, int passFlag, FillRandom& random) {
  const cv::Point P = p + level.workRect().tl();
  int& counter = level.updateCount(p);
  cv::Vec2i& field = level.displacement(p);

  // The random sources are drawn before the neighbours are looked at (nothing else draws from
  // patchMatchRng), so that their scattered reads are under way meanwhile.
  const std::vector<cv::Point>& sources = level.sourceLists()[level.labelView().at<int>(p)];
  std::array<const cv::Point*, 3> drawn{};
  if (!sources.empty()) {
    for (const cv::Point*& source : drawn) {
      source = &sources[random.patchMatchDraw() % sources.size()];
      prefetch(source);
    }
  }

  CandidateList candidates;
  candidates.add({field[0], field[1]});
  addPropagationCandidates(level, p, counter, candidates);
  // Every listed source is a valid source centre for p (inside the image, outside the hole, of
  // p's label), so none is tested again. A label without source pixels gets no random sources.
  if (!sources.empty()) {
    for (const cv::Point* source : drawn) {
      level.prefetchSourcePatch(*source);
      candidates.add(*source - P);
    }
  }

  const bool averaged = passFlag == 0 && level.levelIndex() == PatchMatchLevel::kCoarsestIndex;
  int best = 0;
  float minimum = kInvalidCost;
  const auto consider = [&](int from) {
    for (int i = from; i < candidates.size; ++i) {
      const float cost =
          averaged ? averagedPatchCost(level, p, candidates[i]) : fullPatchCost(level, p, candidates[i], minimum);
      if (cost < minimum) {
        minimum = cost;
        best = i;
      }
    }
  };
  consider(0);

  const int searched = candidates.size;
  const cv::Point base = candidates[best];
  for (const cv::Point& step : randomSearchSteps(random))
    if (isValidSourceCentre(level, p, P + base + step)) candidates.add(base + step);
  consider(searched);

  const cv::Point chosen = candidates[best];
  field = cv::Vec2i(chosen.x, chosen.y);
  // The current displacement, kept when nothing better was found, may lead outside the image.
  if (level.grownHole().at<uchar>(p) && !level.band().at<uchar>(p) && level.insideLevel(P + chosen))
    level.colour(p) = level.image().at<cv::Vec3f>(P + chosen);
  if (counter != kOutsideCounter) ++counter;
}
