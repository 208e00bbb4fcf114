#include "PatchMatchLevel.h"

#include "FillOrder.h"
#include "FillRandom.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

// A picture with texture everywhere: every pixel's colour differs from its neighbours'.
cv::Mat texturedPicture(cv::Size size) {
  cv::Mat picture(size, CV_32FC3);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      picture.at<cv::Vec3f>(y, x) = cv::Vec3f(((x * 7 + y * 3) % 17) / 17.0f, ((x * 5 + y * 11) % 13) / 13.0f,
                                              ((x + y) % 5) / 5.0f);
  return picture;
}

cv::Mat holeAt(cv::Size size, const cv::Rect& area) {
  cv::Mat hole = cv::Mat::zeros(size, CV_8UC1);
  hole(area).setTo(255);
  return hole;
}

cv::Mat zeroLabels(cv::Size size) { return cv::Mat::zeros(size, CV_32SC1); }

TEST(PatchMatchLevel, LevelsHalveTheSizeRoundingUp) {
  const cv::Size size(101, 75);
  PatchMatchLevel level(texturedPicture(size), zeroLabels(size), holeAt(size, {40, 30, 20, 15}), 8, 0);
  std::vector<cv::Size> sizes;
  for (const PatchMatchLevel* l = &level; l; l = l->coarser()) sizes.push_back(l->levelSize());
  const std::vector<cv::Size> expected = {{101, 75}, {51, 38}, {26, 19}, {13, 10}};
  EXPECT_EQ(sizes, expected);
  EXPECT_EQ(level.coarser()->coarser()->coarser()->levelIndex(), 3);
}

TEST(PatchMatchLevel, ConstructionMapsTheWorkAroundTheHole) {
  // A hole touching the left edge: the working rectangle is clamped there.
  const cv::Size size(200, 150);
  const cv::Mat hole = holeAt(size, {0, 60, 30, 20});
  cv::Mat labels = zeroLabels(size);
  labels(cv::Rect(100, 0, 100, 150)).setTo(1);
  PatchMatchLevel level(texturedPicture(size), labels, hole, 8, 3);

  EXPECT_EQ(level.workRect(), cv::Rect(0, 8, 82, 124));
  EXPECT_EQ(level.workSize(), cv::Size(82, 124));
  // The grown hole reaches 10 pixels beyond the hole; the band is that growth alone.
  EXPECT_TRUE(level.grownHole().at<uchar>(60 - 8 - 10, 39));
  EXPECT_FALSE(level.grownHole().at<uchar>(60 - 8 - 11, 39));
  EXPECT_FALSE(level.grownHole().at<uchar>(70 - 8, 41));
  EXPECT_TRUE(level.band().at<uchar>(70 - 8, 35));
  EXPECT_FALSE(level.band().at<uchar>(70 - 8, 10)) << "a hole pixel is not band";
  // Counters: 0 in the grown hole, 10000 elsewhere, also outside the working rectangle.
  EXPECT_EQ(level.counterView().at<int>(70 - 8, 35), 0);
  EXPECT_EQ(level.counterView().at<int>(70 - 8, 41), 10000);
  EXPECT_EQ(level.updateCounters().at<int>(5, 150), 10000);

  // Sources: every pixel outside the hole, by label, row by row.
  ASSERT_EQ(level.sourceLists().size(), 8u);
  EXPECT_EQ(level.sourceLists()[0].size(), 100u * 150 - 30 * 20);
  EXPECT_EQ(level.sourceLists()[1].size(), 100u * 150);
  EXPECT_EQ(level.sourceLists()[0][0], cv::Point(0, 0));
  EXPECT_EQ(level.sourceLists()[0][100], cv::Point(0, 1));
  EXPECT_EQ(level.sourceLists()[1][0], cv::Point(100, 0));
  EXPECT_TRUE(level.sourceLists()[2].empty());

  // The sweep: every position forwards, then backwards.
  ASSERT_EQ(level.sweepList().size(), 2u * 82 * 124);
  EXPECT_EQ(level.sweepList()[1], cv::Point(1, 0));
  EXPECT_EQ(level.sweepList()[82], cv::Point(0, 1));
  EXPECT_EQ(level.sweepList()[82 * 124], cv::Point(81, 123));
  EXPECT_EQ(level.sweepList().back(), cv::Point(0, 0));
}

TEST(PatchMatchLevel, RandomInitCopiesSourcesAndKeepsTheBand) {
  const cv::Size size(120, 90);
  const cv::Mat picture = texturedPicture(size), before = picture.clone();
  cv::Mat labels = zeroLabels(size);
  labels(cv::Rect(0, 0, 60, 90)).setTo(1);
  PatchMatchLevel level(picture, labels, holeAt(size, {50, 40, 20, 10}), 8, 3);
  FillRandom random;
  level.randomInit(random);
  int copied = 0;
  for (int y = 0; y < level.workSize().height; ++y)
    for (int x = 0; x < level.workSize().width; ++x) {
      const cv::Point p(x, y), P = p + level.workRect().tl();
      const cv::Vec2i d = level.nnfView().at<cv::Vec2i>(p);
      if (!level.grownHole().at<uchar>(p)) {
        EXPECT_EQ(d, cv::Vec2i(0, 0)) << p;
        continue;
      }
      const cv::Point S = P + cv::Point(d[0], d[1]);
      ASSERT_TRUE(S.inside(cv::Rect(0, 0, size.width, size.height))) << p;
      EXPECT_EQ(level.hole().at<uchar>(S), 0) << p;
      EXPECT_EQ(labels.at<int>(S), labels.at<int>(P)) << p;
      if (level.band().at<uchar>(p)) {
        EXPECT_EQ(picture.at<cv::Vec3f>(P), before.at<cv::Vec3f>(P)) << "band pixel " << p;
        continue;
      }
      // A band pixel may serve as a source after the scan has written a copy into it; every other
      // source still holds its own colour.
      const cv::Point sWork = S - level.workRect().tl();
      if (level.insideWork(sWork) && level.grownHole().at<uchar>(sWork)) continue;
      EXPECT_EQ(picture.at<cv::Vec3f>(P), before.at<cv::Vec3f>(S)) << p;
      ++copied;
    }
  EXPECT_GT(copied, 20 * 10 * 3 / 4);
}

// Whatever the enlargement from the coarser level and the random start write into the band, every
// level ends its solve with the band's saved colours, which are the picture's own there.
TEST(PatchMatchLevel, EveryLevelEndsWithItsBandRestored) {
  const cv::Size size(160, 120);
  const cv::Mat picture = texturedPicture(size);
  PatchMatchLevel level(picture, zeroLabels(size), holeAt(size, {60, 50, 30, 24}), 8, 1);
  std::vector<cv::Mat> bandBefore;
  for (const PatchMatchLevel* l = &level; l; l = l->coarser()) bandBefore.push_back(l->imageView().clone());
  FillRandom random;
  level.solveLevel(random);
  int k = 0;
  for (const PatchMatchLevel* l = &level; l; l = l->coarser(), ++k) {
    SCOPED_TRACE(l->levelIndex());
    EXPECT_GT(cv::countNonZero(l->band()), 0);
    for (int y = 0; y < l->workSize().height; ++y)
      for (int x = 0; x < l->workSize().width; ++x)
        if (l->band().at<uchar>(y, x)) {
          ASSERT_EQ(l->imageView().at<cv::Vec3f>(y, x), bandBefore[k].at<cv::Vec3f>(y, x)) << cv::Point(x, y);
        }
  }
}

// A hole on odd rows and columns only vanishes when the level is halved: the level whose coarser
// level has nothing to fill starts from a random field of its own, and changes nothing away from
// its hole.
TEST(PatchMatchLevel, AHoleThatVanishesWhenHalvedIsStillFilled) {
  const cv::Size size(40, 40);
  const cv::Mat picture = texturedPicture(size);
  PatchMatchLevel level(picture.clone(), zeroLabels(size), holeAt(size, {5, 5, 1, 1}), 8, 0);
  ASSERT_TRUE(level.coarser());
  ASSERT_TRUE(level.coarser()->workRect().empty());
  FillRandom random;
  level.solveLevel(random);
  const cv::Rect nearHole = cv::Rect(-5, -5, 21, 21) & cv::Rect(cv::Point(), size);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      if (!nearHole.contains({x, y})) {
        ASSERT_EQ(level.image().at<cv::Vec3f>(y, x), picture.at<cv::Vec3f>(y, x)) << cv::Point(x, y);
      }
}

TEST(PatchMatchLevel, SmoothingAveragesSameLabelNeighboursInRowOrder) {
  const cv::Size size(7, 5);
  cv::Mat picture(size, CV_32FC3, cv::Scalar::all(0.9));
  cv::Mat labels = zeroLabels(size);
  labels.at<int>(3, 3) = 1;  // a neighbour of another label is left out
  cv::Mat hole = cv::Mat::zeros(size, CV_8UC1);
  for (cv::Point p : {cv::Point(2, 2), cv::Point(3, 2), cv::Point(0, 1), cv::Point(5, 3)}) {
    hole.at<uchar>(p) = 255;
    picture.at<cv::Vec3f>(p) = cv::Vec3f(0, 0, 0);
  }
  labels.at<int>(3, 5) = 2;  // (5, 3): a hole pixel of a label that is not smooth
  PatchMatchLevel level(picture, labels, hole, 8, 3);
  ASSERT_EQ(level.workRect(), cv::Rect(0, 0, 7, 5));
  level.smoothFilledPixels({true, true, false, false, false, false, false, false});

  // (2, 2): itself 0, (3, 2) still 0, six neighbours at 0.9 of label 0 (the seventh, (3, 3), is
  // label 1): 5.4 / 8. (3, 2) then sees the new (2, 2): (0.675 + 6 * 0.9) / 8.
  EXPECT_NEAR(picture.at<cv::Vec3f>(2, 2)[0], 5.4f / 8, 1e-6);
  const float second = (5.4f / 8 + 6 * 0.9f) / 8;
  EXPECT_NEAR(picture.at<cv::Vec3f>(2, 3)[1], second, 1e-6);
  EXPECT_EQ(picture.at<cv::Vec3f>(1, 0), cv::Vec3f(0, 0, 0)) << "not interior";
  EXPECT_EQ(picture.at<cv::Vec3f>(3, 5), cv::Vec3f(0, 0, 0)) << "not smooth";
  EXPECT_EQ(picture.at<cv::Vec3f>(3, 3), cv::Vec3f::all(0.9f)) << "not a hole pixel";
}

// Every pass visits each pixel of the grown hole once and the final sweep twice (forwards and
// backwards): level 0 makes three passes, the coarser levels one each. (The levels are large enough
// for their grown holes to leave part of the working rectangle, so that the passes peel them.)
TEST(PatchMatchLevel, EachLevelUpdatesItsGrownHoleOncePerPassAndTwiceInTheSweep) {
  const cv::Size size(360, 280);
  PatchMatchLevel level(texturedPicture(size), zeroLabels(size), holeAt(size, {172, 132, 16, 16}), 8, 0);
  FillRandom random;
  level.solveLevel(random);
  for (const PatchMatchLevel* l = &level; l; l = l->coarser()) {
    SCOPED_TRACE(l->levelIndex());
    const int passes = l->levelIndex() == 0 ? 3 : 1;
    int wrong = 0;
    for (int y = 0; y < l->levelSize().height; ++y)
      for (int x = 0; x < l->levelSize().width; ++x) {
        const cv::Point work = cv::Point(x, y) - l->workRect().tl();
        const bool grown = l->insideWork(work) && l->grownHole().at<uchar>(work);
        wrong += l->updateCounters().at<int>(y, x) != (grown ? passes + 2 : 10000);
      }
    EXPECT_EQ(wrong, 0);
  }
}

// The passes peel the grown hole from the outside in, alternately from the left (even passes) and
// from the right (odd ones).
TEST(PatchMatchLevel, PassesAlternateTheirDirection) {
  const cv::Size size(60, 50);
  const PatchMatchLevel level(texturedPicture(size), zeroLabels(size), holeAt(size, {30, 25, 1, 1}), 8, 3);
  // The working rectangle is the whole picture, the grown hole the 21 x 21 square around (30, 25).
  ASSERT_EQ(level.workRect(), cv::Rect(0, 0, 60, 50));
  const cv::Point topLeft(20, 15), topRight(40, 15);
  for (int pass = 0; pass < 4; ++pass) {
    SCOPED_TRACE(pass);
    const std::vector<cv::Point> order = level.passOrder(pass);
    ASSERT_EQ(order.size(), 21u * 21u);
    EXPECT_EQ(order.front(), pass % 2 == 0 ? topLeft : topRight);
    EXPECT_EQ(order, onionPeelOrder(level.grownHole(), pass % 2 == 0 ? -1 : +1));
  }
}

// A level starts from its coarser level's solution: the coarser picture enlarged into the grown
// hole, and the coarser field with both components doubled, pixel (x, y) taking that of
// (x / 2, y / 2).
TEST(PatchMatchLevel, StartingFromTheCoarserLevelDoublesItsField) {
  const cv::Size size(80, 64);
  const cv::Mat picture = texturedPicture(size), before = picture.clone();
  PatchMatchLevel level(picture, zeroLabels(size), holeAt(size, {36, 28, 6, 6}), 8, 2);
  FillRandom random;
  level.coarser()->randomInit(random);
  level.startFromCoarser();

  const PatchMatchLevel& coarse = *level.coarser();
  cv::Mat enlarged;
  cv::pyrUp(coarse.image(), enlarged, size);
  int moved = 0;
  for (int y = 0; y < level.workSize().height; ++y)
    for (int x = 0; x < level.workSize().width; ++x) {
      const cv::Point p(x, y), P = p + level.workRect().tl();
      const cv::Vec2i d = coarse.nnf().at<cv::Vec2i>(P.y / 2, P.x / 2);
      ASSERT_EQ(level.nnfView().at<cv::Vec2i>(p), 2 * d) << p;
      moved += d != cv::Vec2i(0, 0);
      const cv::Vec3f expected = level.grownHole().at<uchar>(p) ? enlarged.at<cv::Vec3f>(P) : before.at<cv::Vec3f>(P);
      ASSERT_EQ(level.imageView().at<cv::Vec3f>(p), expected) << p;
    }
  EXPECT_GT(moved, 100);
}

TEST(PatchMatchLevel, ACancelStopsTheConstructionAndTheSolve) {
  const cv::Size size(80, 60);
  bool cancel = true;
  const auto build = [&] {
    return PatchMatchLevel(texturedPicture(size), zeroLabels(size), holeAt(size, {30, 20, 10, 10}), 8, 0,
                           [&cancel] { return cancel; });
  };
  EXPECT_THROW(build(), FillCancelled);
  cancel = false;
  PatchMatchLevel level = build();
  cancel = true;
  FillRandom random;
  EXPECT_THROW(level.solveLevel(random), FillCancelled);
}

}  // namespace
