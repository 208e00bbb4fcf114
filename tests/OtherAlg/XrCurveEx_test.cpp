#include "XrCurveEx.h"

#include "ClutteredPhotograph.h"
#include "Fingerprint.h"

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

cv::Mat edgeMapWith(const std::vector<cv::Point>& pixels, cv::Size size = {32, 32}) {
  cv::Mat map = cv::Mat::zeros(size, CV_8UC1);
  for (const cv::Point& p : pixels) map.at<uchar>(p) = 255;
  return map;
}

std::vector<cv::Point> run(cv::Point from, cv::Point step, int count) {
  std::vector<cv::Point> pixels;
  for (int i = 0; i < count; ++i) pixels.push_back(from + i * step);
  return pixels;
}

// Canny edges of a small drawing with circles, crossing lines, a rectangle and a shape
// touching the border, so that curves cross, branch and end at the border.
cv::Mat syntheticCannyMap() {
  cv::Mat picture(240, 320, CV_8UC1, cv::Scalar(40));
  cv::rectangle(picture, {20, 30}, {140, 120}, cv::Scalar(200), cv::FILLED);
  cv::circle(picture, {200, 140}, 60, cv::Scalar(120), cv::FILLED, cv::LINE_AA);
  cv::circle(picture, {110, 170}, 35, cv::Scalar(230), cv::FILLED, cv::LINE_AA);
  cv::line(picture, {0, 10}, {319, 230}, cv::Scalar(255), 3, cv::LINE_AA);
  cv::line(picture, {300, 0}, {10, 239}, cv::Scalar(0), 2, cv::LINE_AA);
  cv::ellipse(picture, {300, 40}, {60, 30}, 20, 0, 360, cv::Scalar(160), cv::FILLED, cv::LINE_AA);
  cv::GaussianBlur(picture, picture, {5, 5}, 1.2);
  cv::Mat edges;
  cv::Canny(picture, edges, 30, 90);
  return edges;
}

std::uint64_t fingerprintOf(const cv::Mat& labels, const std::vector<CurveEdge>& edges) {
  Fingerprint f;
  f.add(labels);
  for (const CurveEdge& e : edges) {
    std::uint32_t response;
    std::memcpy(&response, &e.meanResponse, sizeof response);
    f.add(e.index);
    f.add(e.pointNum);
    f.add(response);
    f.add(e.start);
    f.add(e.end);
    f.add(e.points.data(), e.points.size() * sizeof(cv::Point));
  }
  return f.value();
}

bool areNeighbours(cv::Point a, cv::Point b) { return a != b && std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

// The invariants every result must keep.
void expectConsistent(const cv::Mat& edgeMap, const cv::Mat& labels, const std::vector<CurveEdge>& edges) {
  ASSERT_EQ(labels.type(), CV_32SC1);
  ASSERT_EQ(labels.size(), edgeMap.size());
  cv::Mat owner(labels.size(), CV_32SC1, cv::Scalar(0));
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const CurveEdge& e = edges[i];
    SCOPED_TRACE("curve " + std::to_string(i));
    EXPECT_EQ(e.index, static_cast<int>(i));
    ASSERT_EQ(e.pointNum, static_cast<int>(e.points.size()));
    EXPECT_GT(e.pointNum, 4);
    EXPECT_EQ(e.points.front(), e.start);
    EXPECT_EQ(e.points.back(), e.end);
    for (std::size_t k = 0; k < e.points.size(); ++k) {
      const cv::Point p = e.points[k];
      ASSERT_TRUE(p.x >= 1 && p.y >= 1 && p.x < labels.cols - 1 && p.y < labels.rows - 1) << p;
      if (k > 0) {
        EXPECT_TRUE(areNeighbours(e.points[k - 1], p)) << e.points[k - 1] << " " << p;
      }
      int& taken = owner.at<int>(p);
      EXPECT_EQ(taken, 0) << p << " already in curve " << taken - 1;
      taken = static_cast<int>(i) + 1;
    }
  }
  // The labels are exactly the curves' points numbered 1..K.
  EXPECT_EQ(cv::countNonZero(labels != owner), 0);
}

TEST(XrCurveEx, MapsWithoutEdgeStructureGiveNoCurves) {
  // A constant map normalises to zero strength, below the candidate threshold.
  for (const int value : {0, 255}) {
    const cv::Mat map(40, 50, CV_8UC1, cv::Scalar(value));
    cv::Mat labels(3, 3, CV_32SC1, cv::Scalar(7));
    std::vector<CurveEdge> edges(2);
    extractCurves(map, labels, edges);
    EXPECT_TRUE(edges.empty()) << value;
    ASSERT_EQ(labels.size(), map.size());
    EXPECT_EQ(cv::countNonZero(labels), 0) << value;
  }
}

struct ChainCase {
  const char* name;
  std::vector<cv::Point> pixels;
  std::vector<cv::Point> curve;  // expected points in some order along the chain; empty: no curve
};

// Extracts the curves of the case's pixels and checks that they form the expected single curve
// (in either direction) or none.
void expectChain(const ChainCase& c, cv::Size size) {
  SCOPED_TRACE(c.name);
  const cv::Mat map = edgeMapWith(c.pixels, size);
  cv::Mat labels;
  std::vector<CurveEdge> edges;
  extractCurves(map, labels, edges);
  expectConsistent(map, labels, edges);
  if (c.curve.empty()) {
    EXPECT_TRUE(edges.empty());
    return;
  }
  ASSERT_EQ(edges.size(), 1u);
  const CurveEdge& e = edges[0];
  std::vector<cv::Point> points = e.points;
  if (points.front() != c.curve.front()) std::reverse(points.begin(), points.end());
  EXPECT_EQ(points, c.curve);
  // Bridged gap pixels have no strength; the first point is left out of the sum.
  float strength = 0;
  for (std::size_t k = 1; k < e.points.size(); ++k) strength += map.at<uchar>(e.points[k]) / 255.f;
  EXPECT_FLOAT_EQ(e.meanResponse, strength / static_cast<float>(e.pointNum));
}

TEST(XrCurveEx, ShortChainsBecomeOneCurveOrNone) {
  const std::vector<ChainCase> cases = {
      {"horizontal 5", run({10, 10}, {1, 0}, 5), run({10, 10}, {1, 0}, 5)},
      {"vertical 5", run({7, 3}, {0, 1}, 5), run({7, 3}, {0, 1}, 5)},
      {"diagonal 5", run({4, 20}, {1, -1}, 5), run({4, 20}, {1, -1}, 5)},
      {"horizontal 4", run({10, 10}, {1, 0}, 4), {}},
      {"diagonal 4", run({3, 3}, {1, 1}, 4), {}},
      {"gaps bridged by jumps", run({10, 16}, {2, 0}, 3), run({10, 16}, {1, 0}, 5)},
      {"two pixels with a gap", run({10, 16}, {2, 0}, 2), {}},
  };
  for (const ChainCase& c : cases) expectChain(c, {32, 32});
}

TEST(XrCurveEx, DrawnContoursBecomeOneCurveThroughAllTheirPixels) {
  // The running tangent must follow curvature and slopes between the eight directions.
  struct Contour {
    const char* name;
    bool closed;
    std::function<void(cv::Mat&)> draw;
  };
  const std::vector<Contour> contours = {
      {"circle r10", true, [](cv::Mat& m) { cv::circle(m, {50, 50}, 10, cv::Scalar(255)); }},
      {"circle r40", true, [](cv::Mat& m) { cv::circle(m, {50, 50}, 40, cv::Scalar(255)); }},
      {"shallow line", false, [](cv::Mat& m) { cv::line(m, {5, 5}, {60, 12}, cv::Scalar(255)); }},
      {"steep line", false, [](cv::Mat& m) { cv::line(m, {5, 5}, {20, 60}, cv::Scalar(255)); }},
      {"rectangle", true, [](cv::Mat& m) { cv::rectangle(m, {10, 10}, {40, 30}, cv::Scalar(255)); }},
  };
  for (const Contour& c : contours) {
    SCOPED_TRACE(c.name);
    cv::Mat map = cv::Mat::zeros(100, 100, CV_8UC1);
    c.draw(map);
    cv::Mat labels;
    std::vector<CurveEdge> edges;
    extractCurves(map, labels, edges);
    expectConsistent(map, labels, edges);
    ASSERT_EQ(edges.size(), 1u);
    // Where a jump cuts a corner of a drawn staircase, a gap pixel takes the place of an edge pixel.
    EXPECT_EQ(edges[0].pointNum, cv::countNonZero(map));
    EXPECT_EQ(areNeighbours(edges[0].start, edges[0].end), c.closed);
  }
}

TEST(XrCurveEx, PixelsOfADroppedChainAreLinkedAgain) {
  // (10, 5) and (12, 5) come first in scan order and link into a chain of three over the gap
  // pixel (11, 5), which is dropped. The column below then jumps up onto the dropped pixels.
  const cv::Mat map = edgeMapWith({{10, 5}, {12, 5}, {11, 7}, {11, 8}, {11, 9}, {11, 10}});
  cv::Mat labels;
  std::vector<CurveEdge> edges;
  extractCurves(map, labels, edges);
  expectConsistent(map, labels, edges);
  ASSERT_EQ(edges.size(), 1u);
  const std::vector<cv::Point> expected = {{12, 5}, {11, 5}, {11, 6}, {11, 7}, {11, 8}, {11, 9}, {11, 10}};
  EXPECT_EQ(edges[0].points, expected);
}

TEST(XrCurveEx, EdgePixelsOnTheBorderNeverJoinACurve) {
  const cv::Size size(24, 16);
  const std::vector<ChainCase> cases = {
      {"top row", run({0, 0}, {1, 0}, 24), {}},
      {"left column", run({0, 0}, {0, 1}, 16), {}},
      {"bottom row", run({0, 15}, {1, 0}, 24), {}},
      {"right column", run({23, 0}, {0, 1}, 16), {}},
      {"row entering from the left", run({0, 6}, {1, 0}, 8), run({1, 6}, {1, 0}, 7)},
      {"column reaching the bottom", run({12, 9}, {0, 1}, 7), run({12, 9}, {0, 1}, 6)},
  };
  for (const ChainCase& c : cases) expectChain(c, size);
}

TEST(XrCurveEx, CannyMapGivesDisjointChainsOfNeighboursNumberedWithoutGaps) {
  const cv::Mat map = syntheticCannyMap();
  cv::Mat labels;
  std::vector<CurveEdge> edges;
  extractCurves(map, labels, edges);
  ASSERT_GT(edges.size(), 5u);
  expectConsistent(map, labels, edges);
  // Most of the edge pixels end up in a curve.
  EXPECT_GT(cv::countNonZero((labels > 0) & (map > 0)), cv::countNonZero(map) * 9 / 10);
}

TEST(XrCurveEx, ResultsOnAClutteredPhotographStayTheSame) {
  // Pins every bit of the result (curve order, points, responses, labels) for a binary Canny map
  // and for a graded edge-strength map, which is normalised before linking: changes meant to
  // make the extraction faster must not change what it finds.
  const cv::Mat photograph = clutteredPhotograph({640, 480}, 1, 2024);
  cv::Mat canny;
  cv::Canny(photograph, canny, 10.0, 30.0, 3, false);
  // Of odd size, so that no row or stripe of it is a whole number of vector registers.
  cv::Mat graded;
  cv::morphologyEx(photograph(cv::Rect(0, 0, 637, 479)), graded, cv::MORPH_GRADIENT, cv::Mat());
  graded += 9;  // no pixel of zero strength, so the normalisation shifts as well as scales

  struct Pinned {
    const char* name;
    cv::Mat map;
    std::size_t curves;
    std::uint64_t fingerprint;
  };
  const Pinned pinned[] = {
      {"canny", canny, 2163u, 0x1340513d661354e2ull},
      {"graded", graded, 456u, 0xbbcde3f7ab31018aull},
  };
  // Work split into row stripes must give the same result whatever the number of stripes.
  const int defaultThreads = cv::getNumThreads();
  for (const int threads : {1, 3, defaultThreads}) {
    cv::setNumThreads(threads);
    for (const Pinned& p : pinned) {
      SCOPED_TRACE(std::string(p.name) + " on " + std::to_string(threads) + " threads");
      cv::Mat labels;
      std::vector<CurveEdge> edges;
      extractCurves(p.map, labels, edges);
      expectConsistent(p.map, labels, edges);
      EXPECT_EQ(edges.size(), p.curves);
      EXPECT_EQ(fingerprintOf(labels, edges), p.fingerprint);

      // The labels alone, also computed in place, are the same.
      cv::Mat labelsOnly = p.map.clone();
      extractCurveLabels(labelsOnly, labelsOnly);
      ASSERT_EQ(labelsOnly.type(), CV_32SC1);
      EXPECT_EQ(cv::countNonZero(labelsOnly != labels), 0);
    }
  }
  cv::setNumThreads(defaultThreads);
}

// A binary strength is linked from a scan of its candidates, any other from its sorted list of
// start points. A binary map scaled to 0 and 0.75 is the other kind, with the same tangents (edge
// pixels above 0.5, neighbours above 0.01), and the normalisation makes it the same map again:
// both must find the same curves, whatever the thresholds.
TEST(XrCurveEx, BinaryAndScaledMapsGiveTheSameCurves) {
  cv::Mat canny;
  cv::Canny(clutteredPhotograph({320, 240}, 1, 77), canny, 10.0, 30.0, 3, false);
  cv::Mat binary;
  canny.convertTo(binary, CV_32F, 1.0 / 255);
  const cv::Mat scaled = binary * 0.75;
  const struct {
    float low, start;
  } thresholds[] = {{0.05f, 0.2f}, {0.05f, 1.0f}, {0.05f, 1.5f}, {0.0f, 0.2f}, {0.0f, 0.0f}, {0.6f, 0.8f}};
  for (const auto& t : thresholds) {
    SCOPED_TRACE(testing::Message() << "low " << t.low << " start " << t.start);
    std::vector<CurveEdge> curves[2];
    cv::Mat labels[2];
    for (int k = 0; k < 2; ++k) {
      XrCurveEx linker(6.2831855f);
      linker.setEdgeImage(k == 0 ? binary : scaled);
      linker.Link(t.low, t.start);
      curves[k] = linker.takeEdges();
      labels[k] = linker.takeCurveLabels();
    }
    EXPECT_EQ(fingerprintOf(labels[0], curves[0]), fingerprintOf(labels[1], curves[1]));
    EXPECT_EQ(curves[0].size(), curves[1].size());
  }
}

// Start points are taken strongest first: a weaker curve above a stronger one in the picture is
// still numbered after it.
TEST(XrCurveEx, StrongerCurvesAreNumberedFirst) {
  cv::Mat map = cv::Mat::zeros(24, 24, CV_8UC1);
  const std::vector<cv::Point> weaker = run({5, 5}, {1, 0}, 10), stronger = run({5, 15}, {1, 0}, 10);
  for (const cv::Point& p : weaker) map.at<uchar>(p) = 204;
  for (const cv::Point& p : stronger) map.at<uchar>(p) = 255;
  cv::Mat labels;
  std::vector<CurveEdge> edges;
  extractCurves(map, labels, edges);
  ASSERT_EQ(edges.size(), 2u);
  for (const cv::Point& p : stronger) EXPECT_EQ(labels.at<int>(p), 1) << p;
  for (const cv::Point& p : weaker) EXPECT_EQ(labels.at<int>(p), 2) << p;
}

// A linker with a tight bound on the tangent's turn stops at a corner that the bound of 2 pi that
// extractCurves uses walks round.
TEST(XrCurveEx, ATightAngleBoundStopsTheWalkAtACorner) {
  std::vector<cv::Point> corner = run({4, 6}, {1, 0}, 12);
  const std::vector<cv::Point> down = run({15, 7}, {0, 1}, 12);
  corner.insert(corner.end(), down.begin(), down.end());
  cv::Mat image;
  edgeMapWith(corner).convertTo(image, CV_32F, 1.0 / 255);
  const auto curvesWithBound = [&](float bound) {
    XrCurveEx linker(bound);
    linker.setEdgeImage(image);
    return linker.Link(0.05f, 0.2f);
  };
  const std::vector<CurveEdge> round = curvesWithBound(6.2831855f);
  ASSERT_EQ(round.size(), 1u);
  EXPECT_EQ(round[0].pointNum, 24);
  const std::vector<CurveEdge> stopped = curvesWithBound(0.3f);
  ASSERT_EQ(stopped.size(), 2u);
  for (const CurveEdge& e : stopped) EXPECT_LT(e.pointNum, 24);
}

TEST(XrCurveEx, LabelsMayBeTheEdgeMapItself) {
  const cv::Mat map = syntheticCannyMap();
  cv::Mat expected;
  std::vector<CurveEdge> expectedEdges;
  extractCurves(map, expected, expectedEdges);

  cv::Mat shared = map.clone();
  std::vector<CurveEdge> edges;
  extractCurves(shared, shared, edges);
  ASSERT_EQ(shared.type(), CV_32SC1);
  EXPECT_EQ(cv::countNonZero(shared != expected), 0);
  ASSERT_EQ(edges.size(), expectedEdges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(edges[i].points, expectedEdges[i].points) << i;
}

TEST(XrCurveEx, PolylinesAreTheCurvesPoints) {
  const cv::Mat map = syntheticCannyMap();
  cv::Mat curveLabels;
  std::vector<CurveEdge> edges;
  extractCurves(map, curveLabels, edges);

  cv::Mat labels;
  std::vector<std::vector<cv::Point>> polylines(3, std::vector<cv::Point>(2));
  extractEdgePolylines(map, labels, polylines);
  ASSERT_EQ(polylines.size(), edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(polylines[i], edges[i].points) << i;
  EXPECT_EQ(cv::countNonZero(labels != curveLabels), 0);
}

TEST(XrCurveEx, EmptyMapGivesAnEmptyResult) {
  cv::Mat labels(4, 4, CV_32SC1, cv::Scalar(1));
  std::vector<CurveEdge> edges(1);
  extractCurves(cv::Mat(), labels, edges);
  EXPECT_TRUE(labels.empty());
  EXPECT_TRUE(edges.empty());

  labels.create(4, 4, CV_32SC1);
  extractCurveLabels(cv::Mat(), labels);
  EXPECT_TRUE(labels.empty());

  std::vector<std::vector<cv::Point>> polylines(1);
  extractEdgePolylines(cv::Mat(), labels, polylines);
  EXPECT_TRUE(labels.empty());
  EXPECT_TRUE(polylines.empty());
}

TEST(XrCurveEx, LinkingWithoutAnEdgeImageRaisesAnAssertionError) {
  XrCurveEx linker(1.f);
  try {
    linker.Link(0.05f, 0.2f);
    FAIL() << "no exception";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsAssert);
    EXPECT_EQ(e.err, "_pDer1f.data != NULL && _pLabel1i.data != NULL");
    EXPECT_EQ(e.func, "XrCurveEx::NoneMaximalSuppress");
  }
}

TEST(XrCurveEx, MultiChannelMapIsRejected) {
  cv::Mat labels;
  std::vector<CurveEdge> edges;
  EXPECT_THROW(extractCurves(cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(255)), labels, edges), cv::Exception);
}

TEST(XrCurveEx, ThinImagesDoNotReachOutside) {
  // Random 0/255 maps of sizes where every jump and step from an interior pixel can leave
  // the image.
  cv::RNG rng(7);
  for (const cv::Size size : {cv::Size(20, 1), cv::Size(1, 20), cv::Size(2, 2), cv::Size(3, 3), cv::Size(30, 3),
                              cv::Size(3, 30), cv::Size(4, 40)}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    cv::Mat map(size, CV_8UC1);
    rng.fill(map, cv::RNG::UNIFORM, 0, 2);
    map *= 255;
    cv::Mat labels;
    std::vector<CurveEdge> edges;
    extractCurves(map, labels, edges);
    expectConsistent(map, labels, edges);
    if (size.width < 3 || size.height < 3) {
      EXPECT_TRUE(edges.empty());
    }
  }
}

}  // namespace
