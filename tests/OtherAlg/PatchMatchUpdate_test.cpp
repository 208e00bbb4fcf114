#include "PatchMatchUpdate.h"

#include "FillRandom.h"
#include "PatchMatchLevel.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A 120 x 60 coarsest level whose red channel is 0.01 x, with one hole pixel at (60, 30). Its
// working rectangle is (8, 0, 105, 60); the grown hole covers working columns 42..62, rows 20..40.
// Patches of radius 1.
class UpdateLevel : public ::testing::Test {
protected:
  void SetUp() override {
    const cv::Size size(120, 60);
    picture = cv::Mat(size, CV_32FC3);
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) picture.at<cv::Vec3f>(y, x) = cv::Vec3f(0.01f * x, 0, 0);
    labels = cv::Mat::zeros(size, CV_32SC1);
    cv::Mat hole = cv::Mat::zeros(size, CV_8UC1);
    hole.at<uchar>(kHole) = 255;
    level = std::make_unique<PatchMatchLevel>(picture, labels, hole, 8, 3);
    level->setSchedule(1, 1);
    ASSERT_EQ(level->workRect(), cv::Rect(8, 0, 105, 60));
  }

  cv::Vec2i& field(cv::Point p) { return level->displacement(p); }
  int& counter(cv::Point p) { return level->updateCount(p); }
  cv::Vec3f& colour(cv::Point p) { return level->colour(p); }

  const cv::Point kHole{60, 30};
  const cv::Point kHoleWork{52, 30};
  cv::Mat picture;
  cv::Mat labels;
  std::unique_ptr<PatchMatchLevel> level;
  FillRandom random;
};

struct CostCase {
  const char* name;
  cv::Point p;  // working rectangle
  cv::Point d;
  float cost;
};

class FullCost : public UpdateLevel, public ::testing::WithParamInterface<CostCase> {};

TEST_P(FullCost, SumsThePatchOrRejectsIt) {
  const CostCase& c = GetParam();
  EXPECT_NEAR(fullPatchCost(*level, c.p, c.d), c.cost, 1e-4);
}

// p = (20, 30) is the level pixel (28, 30); a displacement of 3 columns makes every pair 0.03 apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullCost,
    ::testing::Values(CostCase{"NinePairs", {20, 30}, {3, 0}, 9 * 0.03f},
                      CostCase{"SourceTouchingTheHole", {20, 30}, {31, 0}, kInvalidCost},
                      CostCase{"SourceBeyondTheLeftEdge", {20, 30}, {-28, 0}, kInvalidCost},
                      CostCase{"SourceBeyondTheTopEdge", {20, 30}, {2, -30}, kInvalidCost},
                      // The column left of the working rectangle pays 20 a pixel.
                      CostCase{"TargetOutsideTheWorkingRectangle", {0, 30}, {3, 0}, 3 * 20.0f + 6 * 0.03f}),
    [](const ::testing::TestParamInfo<CostCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateLevel, FullCostMayStopOnceItCannotBeatTheBound) {
  EXPECT_GE(fullPatchCost(*level, {20, 30}, {3, 0}, 0.1f), 0.1f);
  EXPECT_NEAR(fullPatchCost(*level, {20, 30}, {3, 0}, 1.0f), 0.27f, 1e-5);
}

TEST_F(UpdateLevel, AveragedCostCountsOnlyKnownAndFilledPixels) {
  // Inside the unfilled grown hole nothing can be compared.
  EXPECT_EQ(averagedPatchCost(*level, kHoleWork, {-30, 0}), kInvalidCost);

  // At the grown hole's left edge only the column outside it counts: 3 pairs 0.2 apart.
  const cv::Point edge(42, 30);
  EXPECT_NEAR(averagedPatchCost(*level, edge, {-20, 0}), 0.2f, 1e-5);
  // A filled target pixel counts too.
  counter({43, 30}) = 1;
  colour({43, 30})[0] += 0.3f;
  EXPECT_NEAR(averagedPatchCost(*level, edge, {-20, 0}), (3 * 0.2f + 0.5f) / 4, 1e-5);

  // Just outside the grown hole, with the hole pixel in the source patch: skipped until filled.
  const cv::Point outside(63, 30);
  EXPECT_NEAR(averagedPatchCost(*level, outside, {-12, 0}), 0.12f, 1e-5);
  counter(kHoleWork) = 1;
  colour(kHoleWork) = cv::Vec3f(0.6f + 0.5f, 0, 0);
  EXPECT_NEAR(averagedPatchCost(*level, outside, {-12, 0}), (5 * 0.12f + 0.38f) / 6, 1e-5);
}

struct PropagationCase {
  const char* name;
  int aboveAhead;     // how many updates the neighbour above is ahead of p
  cv::Point aboveD;   // and its displacement
};

class Propagation : public UpdateLevel, public ::testing::WithParamInterface<PropagationCase> {};

// p's own displacement d0 comes first. Right: ahead by 1 with d0, the last candidate: skipped.
// Below: ahead by 1 with d1: added. Left: ahead by 2 with d0, no longer the last: added again.
TEST_P(Propagation, TakesNeighboursOneOrTwoUpdatesAheadWithoutRepeatingTheLast) {
  const PropagationCase& c = GetParam();
  const cv::Point p(20, 30), d0(3, 0), d1(0, 3);
  counter(p) = 0;
  field(p) = {d0.x, d0.y};
  const auto neighbour = [&](cv::Point offset, int ahead, cv::Point d) {
    counter(p + offset) = ahead;
    field(p + offset) = {d.x, d.y};
  };
  neighbour({1, 0}, 1, d0);
  neighbour({0, 1}, 1, d1);
  neighbour({-1, 0}, 2, d0);
  neighbour({0, -1}, c.aboveAhead, c.aboveD);

  CandidateList candidates;
  candidates.add(d0);
  addPropagationCandidates(*level, p, 0, candidates);
  ASSERT_EQ(candidates.size, 3);
  EXPECT_EQ(candidates[1], d1);
  EXPECT_EQ(candidates[2], d0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Propagation,
                         ::testing::Values(PropagationCase{"AboveThreeAhead", 3, {5, 5}},
                                           PropagationCase{"AboveNotAhead", 0, {5, 5}},
                                           // p's own pixel (28, 30) + (32, 0) is the hole pixel.
                                           PropagationCase{"AboveLeadsIntoTheHole", 1, {32, 0}}),
                         [](const ::testing::TestParamInfo<PropagationCase>& info) {
                           return std::string(info.param.name);
                         });

// Four neighbours one update ahead with valid displacements of their own: they follow p's own in
// the order right, below, left, above.
TEST_F(UpdateLevel, PropagationTakesTheNeighboursRightBelowLeftAbove) {
  const cv::Point p(20, 30);
  counter(p) = 0;
  field(p) = {3, 0};
  const cv::Point offsets[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  const cv::Point displacements[] = {{4, 1}, {5, 2}, {6, 3}, {7, 4}};
  for (int k = 0; k < 4; ++k) {
    counter(p + offsets[k]) = 1;
    field(p + offsets[k]) = {displacements[k].x, displacements[k].y};
  }
  CandidateList candidates;
  candidates.add({3, 0});
  addPropagationCandidates(*level, p, 0, candidates);
  ASSERT_EQ(candidates.size, 5);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(candidates[k + 1], displacements[k]) << k;
}

// The random search's steps come from pairs of draws of the C library's generator, a then b:
// (b mod 3, a mod 3), (b mod 6, a mod 6), (b mod 12, a mod 12).
TEST(RandomSearchSteps, TakeXFromTheSecondDrawAndYFromTheFirstBelowThreeSixAndTwelve) {
  FillRandom random;
  random.restart();
  int draws[6];
  for (int& draw : draws) draw = random.libraryDraw();
  random.restart();
  const std::array<cv::Point, 3> steps = randomSearchSteps(random);
  EXPECT_EQ(steps[0], cv::Point(draws[1] % 3, draws[0] % 3));
  EXPECT_EQ(steps[1], cv::Point(draws[3] % 6, draws[2] % 6));
  EXPECT_EQ(steps[2], cv::Point(draws[5] % 12, draws[4] % 12));
}

TEST_F(UpdateLevel, OutsideTheGrownHoleOnlyTheDisplacementChanges) {
  const cv::Point p(20, 30);
  ASSERT_EQ(counter(p), 10000);
  field(p) = {-100, 0};  // outside the image: cost 2^31, so any random source beats it
  const cv::Vec3f before = colour(p);
  updatePixel(*level, p, 1, random);
  EXPECT_EQ(colour(p), before);
  EXPECT_EQ(counter(p), 10000);
  const cv::Vec2i d = field(p);
  EXPECT_NE(d, cv::Vec2i(-100, 0));
  EXPECT_TRUE(isValidSourceCentre(*level, p, p + level->workRect().tl() + cv::Point(d[0], d[1])));
}

TEST_F(UpdateLevel, AHolePixelCopiesTheColourOfItsSource) {
  field(kHoleWork) = {-30, 0};
  updatePixel(*level, kHoleWork, 1, random);
  const cv::Vec2i d = field(kHoleWork);
  const cv::Point source = kHole + cv::Point(d[0], d[1]);
  EXPECT_TRUE(isValidSourceCentre(*level, kHoleWork, source));
  EXPECT_EQ(colour(kHoleWork), picture.at<cv::Vec3f>(source));
  EXPECT_EQ(counter(kHoleWork), 1);
}

TEST_F(UpdateLevel, AHolePixelWithNothingToCopyKeepsItsColour) {
  // A label of its own, without source pixels, and a displacement leading outside the image.
  labels.at<int>(kHole) = 1;
  ASSERT_TRUE(level->sourceLists()[1].empty());
  field(kHoleWork) = {-100, 0};
  const cv::Vec3f before = colour(kHoleWork);
  updatePixel(*level, kHoleWork, 1, random);
  EXPECT_EQ(colour(kHoleWork), before);
  EXPECT_EQ(field(kHoleWork), cv::Vec2i(-100, 0));
  EXPECT_EQ(counter(kHoleWork), 1);
}

TEST(PatchMatchRng, DrawsStayBelowTwoToTheThirtyFirst) {
  FillRandom random;
  std::uint32_t highest = 0;
  for (int i = 0; i < 10000; ++i) highest = std::max(highest, random.patchMatchDraw());
  EXPECT_LE(highest, 2147483647u);
  EXPECT_GT(highest, 2147483647u / 2) << "the draws span the range";
}

}  // namespace
