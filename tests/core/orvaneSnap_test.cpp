// GCC 12 reports OpenMesh appending default-constructed vectors to its property arrays (requesting texture
// coordinates below) inside the standard library's headers; only a pragma ahead of every include reaches them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "FakeViewport.h"
#include "orvane.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Vec2d = OpenMesh::Vec2d;
using Vec3d = OpenMesh::Vec3d;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool isFinite(const OVMesh& mesh) {
  for (auto v : mesh.vertices()) {
    const OVMesh::Point& p = mesh.point(v);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
  }
  for (double r : mesh.ringRadii)
    if (!std::isfinite(r)) return false;
  return true;
}

// A core over a picture shown centred in the fake viewport. Picture coordinates here are
// continuous, x to the right and y up from the picture's bottom edge: pixel (c, r) of the
// bottom-first maps covers [c, c + 1) x [r, r + 1).
class PictureScene {
public:
  PictureScene(int cols, int rows) : cols(cols), rows(rows) {
    view->setPictureSize(cols, rows);
    offset = Vec2d((view->camera().width - cols) / 2, (view->camera().height - rows) / 2);
  }

  // The picture through the core's loader: Canny edges with curve labels, as on opening a file.
  void load(const cv::Mat& picture, const std::string& name) {
    const std::string path = testing::TempDir() + "orvaneSnap_" + name + ".png";
    ASSERT_TRUE(cv::imwrite(path, picture));
    ASSERT_TRUE(core.loadImage(path, false));
  }

  // An edge image drawn bottom row first, handed in as the border editor does.
  void setEdges(const cv::Mat& edgesBottomFirst) {
    core.picture = cv::Mat(rows, cols, CV_8UC3, cv::Scalar(128, 128, 128));
    core.setBorderLabels(edgesBottomFirst);
    ASSERT_EQ(core.distanceMap.size(), core.picture.size());
  }

  Vec2d window(double x, double y) const { return offset + Vec2d(x, y); }
  Vec2d picturePoint(const Vec3d& world) {
    const Vec3d w = view->project(world);
    return Vec2d(w[0], w[1]) - offset;
  }

  // Sweeps a cylinder whose first stroke runs from left to right at height y, whose second
  // stroke's cursor is drop pixels below its middle and whose axis rises by height.
  OVMesh* sweepCylinder(double left, double right, double y, double drop, double height) {
    OVMesh* mesh = core.setPrimitiveType(PrimitiveCylinder);
    const Vec2d a1 = window(left, y), a3 = window(right, y);
    core.anchors[1] = a1;
    core.anchors[3] = a3;
    const Vec2d middle = (a1 + a3) / 2;
    core.anchors[0] = core.secondStrokePoint(static_cast<int>(middle[0]), static_cast<int>(middle[1] - drop));
    core.anchors[2] = core.anchors[0] + Vec2d(0, height);
    core.confirmAnchor(false);
    return mesh;
  }

  // The picture pixel columns, as the core maps them, of the left and right outline vertices of a ring.
  std::pair<int, int> outline(const OVMesh& mesh, int ring) {
    const auto x = [&](int side) {
      return view->projectToImage(Vec3d(mesh.point(OVMesh::VertexHandle(mesh.silhouette[side][ring]))), nullptr).x;
    };
    const int a = x(0), b = x(1);
    return {std::min(a, b), std::max(a, b)};
  }

  FakeViewport* view = new FakeViewport();
  ov::Orvane core{view};
  int cols, rows;
  Vec2d offset;
};

// A grey band on a dark ground, columns [left, right) and rows [bottom, top) counted from the bottom.
cv::Mat bandPicture(int cols, int rows, int left, int right, int bottom, int top) {
  cv::Mat picture(rows, cols, CV_8UC3, cv::Scalar(30, 30, 30));
  picture(cv::Rect(left, rows - top, right - left, top - bottom)).setTo(cv::Scalar(200, 200, 200));
  return picture;
}

// One-pixel vertical edge lines (bottom row first) at the given columns over rows [bottom, top).
cv::Mat verticalLines(int cols, int rows, const std::vector<std::array<int, 3>>& lines) {
  cv::Mat edges = cv::Mat::zeros(rows, cols, CV_8UC1);
  for (const auto& line : lines) edges(cv::Rect(line[0], line[1], 1, line[2] - line[1])).setTo(255);
  return edges;
}

// Whether a pixel column is within one pixel of the two pixels that a vertical side between
// columns side - 1 and side runs between.
bool besideSide(int column, int side) { return column >= side - 2 && column <= side + 1; }

// Every straight ring's outline beside the vertical sides at the columns left and right.
void expectOutlineOnSides(PictureScene& scene, const OVMesh& mesh, int left, int right) {
  for (size_t j = 0; j < mesh.ringParams.size(); ++j) {
    const auto [l, r] = scene.outline(mesh, static_cast<int>(j));
    EXPECT_PRED2(besideSide, l, left) << "ring " << j;
    EXPECT_PRED2(besideSide, r, right) << "ring " << j;
  }
}

// Snapping onto a drawn tube -----------------------------------------------------------------------

struct TubeCase {
  double inset;  // how far inside the band's sides the first stroke starts (negative: outside)
  double drop;   // the profile's second stroke below the first
};

class StraightTube : public ::testing::TestWithParam<TubeCase> {};

TEST_P(StraightTube, TheRingOutlinesLieOnTheBandSides) {
  PictureScene scene(400, 300);
  scene.load(bandPicture(400, 300, 170, 230, 30, 270), "band");
  const TubeCase& c = GetParam();
  OVMesh* mesh = scene.sweepCylinder(170 + c.inset, 230 - c.inset, 60, c.drop, 170);
  ASSERT_TRUE(mesh->visible);
  ASSERT_GT(mesh->ringParams.size(), 20u);
  expectOutlineOnSides(scene, *mesh, 170, 230);
}

INSTANTIATE_TEST_SUITE_P(Strokes, StraightTube,
                         ::testing::Values(TubeCase{4, 8}, TubeCase{-4, 8}, TubeCase{0, 12}, TubeCase{6, 5}));


// Half of the tube's silhouette as a function of the ring, from the outline pixels.
double halfWidth(PictureScene& scene, const OVMesh& mesh, int ring) {
  const auto [left, right] = scene.outline(mesh, ring);
  return (right - left) / 2.0;
}

TEST(Snapping, ASideFollowsItsCurveAndTakesOverAnotherOnlyWhenItIsNearestTwice) {
  // Left side: one line. Right side: an inner line over the lower rings and an outer line all along.
  PictureScene scene(400, 300);
  scene.setEdges(verticalLines(400, 300, {{170, 30, 270}, {236, 30, 130}, {248, 30, 270}}));
  OVMesh* mesh = scene.sweepCylinder(174, 226, 60, 8, 170);
  ASSERT_TRUE(mesh->visible);

  // Classes of ring by its half-width: the left side alone (about 29 pixels), the left line with
  // the inner right line (about 32) or with the outer one (about 38).
  std::string pattern;
  for (size_t j = 0; j < mesh->ringParams.size(); ++j) {
    const double w = halfWidth(scene, *mesh, static_cast<int>(j));
    const char kind = w < 30 ? 'o' : w < 35 ? 'i' : 'x';
    if (pattern.empty() || pattern.back() != kind) pattern += kind;
    if (j < 3) {
      EXPECT_EQ(kind, j < 2 ? 'o' : 'i') << "ring " << j;
    }
  }
  // Ring 0 does not reach the right lines; ring 1 meets the inner one first and only remembers it;
  // ring 2 takes it. The first ring above its end refuses the outer line, the next takes it.
  EXPECT_EQ(pattern, "oiox");
  int refused = 0;
  for (size_t j = 2; j < mesh->ringParams.size(); ++j) refused += halfWidth(scene, *mesh, static_cast<int>(j)) < 30;
  EXPECT_EQ(refused, 1);
}

// On ring 0 two edge pixels of different curves lie on the walk at the same distance from the outline
// vertex: the one met first, on the walk from the outer end, is taken.
TEST(Snapping, OnRingZeroTheFirstOfTwoEquallyNearEdgesWins) {
  PictureScene scene(400, 300);
  OVMesh* mesh = scene.sweepCylinder(174, 226, 60, 8, 170);
  ASSERT_TRUE(mesh->visible);
  const cv::Point vertex =
      scene.view->projectToImage(Vec3d(mesh->point(OVMesh::VertexHandle(mesh->silhouette[0][0]))), nullptr);
  // A centre 40 pixels left of the outline vertex makes the walk a row, from 8 pixels outside the vertex
  // to 36 inside. Curve 3 runs 5 columns outside the vertex and curve 7 5 columns inside: the pixels beside
  // them, 4 columns from the vertex either way, are edge pixels at the same distance.
  const cv::Point centre = vertex - cv::Point(40, 0);
  cv::Mat bottomFirst = cv::Mat::zeros(300, 400, CV_32SC1);
  bottomFirst(cv::Rect(vertex.x + 5, vertex.y - 10, 1, 21)).setTo(3);
  bottomFirst(cv::Rect(vertex.x - 5, vertex.y - 10, 1, 21)).setTo(7);
  cv::flip(bottomFirst, scene.core.labelMap, 0);
  scene.core.fillNearestLabels(false);

  ov::Orvane::SnapSide side;
  side.lastHit = vertex;
  double ratio = 0, projected = 0;
  Vec2d vertexProjection;
  scene.core.findEdgeAlongNormal(mesh, 0, 0, centre, scene.core.labelMap, mesh->ringRadii[0], side, ratio, projected,
                                 vertexProjection);
  EXPECT_EQ(projected, 40);
  EXPECT_DOUBLE_EQ(ratio, 44.0 / 40.0);
  // Ring 0's first curve is only remembered as the candidate.
  EXPECT_EQ(side.candidateLabel, 3);
  EXPECT_EQ(side.trackedLabel, -10);
  EXPECT_EQ(side.lastHit, vertex);
}

TEST(Snapping, ASideWithoutEdgesTakesTheOtherSidesRatio) {
  PictureScene scene(400, 300);
  scene.setEdges(verticalLines(400, 300, {{229, 30, 270}}));
  OVMesh* mesh = scene.sweepCylinder(174, 226, 60, 8, 170);
  ASSERT_TRUE(mesh->visible);
  // One side alone does not average out the whole-pixel projections of the centre and the
  // outline vertex, so the outline may end up two pixels from the line.
  for (size_t j = 0; j < mesh->ringParams.size(); ++j) {
    const auto [left, right] = scene.outline(*mesh, static_cast<int>(j));
    const int centre = scene.view->projectToImage(mesh->ringCentres[j], nullptr).x;
    EXPECT_NEAR(right, 229, 2) << "ring " << j;
    EXPECT_NEAR(centre - left, right - centre, 2) << "ring " << j << ": the left side mirrors the right";
  }
}

TEST(Snapping, AnAxisShorterThanTheSampleSpacingFitsOnlyItsEnds) {
  PictureScene scene(400, 300);
  scene.load(bandPicture(400, 300, 170, 230, 30, 270), "short");
  OVMesh* mesh = scene.sweepCylinder(174, 226, 100, 8, 3);
  ASSERT_TRUE(mesh->visible);
  ASSERT_EQ(mesh->ringParams.size(), 2u);
  EXPECT_EQ(mesh->straightRings, 2u);
  for (int j = 0; j < 2; ++j) {
    const auto [left, right] = scene.outline(*mesh, j);
    EXPECT_PRED2(besideSide, left, 170) << "ring " << j;
    EXPECT_PRED2(besideSide, right, 230) << "ring " << j;
  }
}

TEST(Snapping, WithoutEdgesEveryRingKeepsTheProfileRadius) {
  PictureScene scene(400, 300);
  OVMesh* mesh = scene.sweepCylinder(174, 226, 60, 8, 170);
  ASSERT_TRUE(mesh->visible);
  for (size_t j = 0; j < mesh->ringRadii.size(); ++j) EXPECT_NEAR(mesh->ringRadii[j], mesh->ringRadii[0], 1e-9);
}

// The ring count follows the projected axis length over the spacing, held to 4..20 pixels.
TEST(Snapping, TheSampleSpacingIsHeldToItsRange) {
  const std::pair<double, double> cases[] = {{5, 5},    {7, 7},     {0, 4},      {-3, 4},
                                             {kNaN, 5}, {100, 20}, {std::numeric_limits<double>::infinity(), 20}};
  for (const auto& [setting, spacing] : cases) {
    PictureScene scene(400, 300);
    scene.core.sampleFrequency = setting;
    OVMesh* mesh = scene.sweepCylinder(174, 226, 60, 8, 170);
    ASSERT_TRUE(mesh->visible);
    const cv::Point a = scene.view->projectToImage(mesh->ringCentres.front(), nullptr);
    const cv::Point b = scene.view->projectToImage(mesh->ringCentres.back(), nullptr);
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // The axis is cut into trunc(length / spacing) + 1 parts.
    EXPECT_EQ(mesh->ringParams.size(), static_cast<size_t>(length / spacing) + 2) << "setting " << setting;
  }
}

TEST(Snapping, SearchRangesOutsideTheirRangesAreHeldToThem) {
  PictureScene reference(400, 300);
  reference.load(bandPicture(400, 300, 170, 230, 30, 270), "ranges");
  const std::vector<double> defaults = reference.sweepCylinder(174, 226, 60, 8, 170)->ringRadii;

  struct RangeCase {
    double inner, outerBase, outerOther;
    bool asDefault;  // NaN takes the default
  };
  const RangeCase cases[] = {{kNaN, 1.2, 1.7, true},   {0.1, kNaN, 1.7, true}, {0.1, 1.2, kNaN, true},
                             {0, 0, 0, false},         {-1, -5, -5, false},    {1e9, 1e9, 1e9, false},
                             {std::numeric_limits<double>::infinity(), 1.2, 1.7, false}};
  for (const RangeCase& c : cases) {
    PictureScene scene(400, 300);
    scene.load(bandPicture(400, 300, 170, 230, 30, 270), "ranges");
    scene.core.innerRange = c.inner;
    scene.core.outerRangeBase = c.outerBase;
    scene.core.outerRangeOther = c.outerOther;
    OVMesh* mesh = scene.sweepCylinder(174, 226, 60, 8, 170);
    ASSERT_TRUE(isFinite(*mesh));
    if (c.asDefault) {
      ASSERT_EQ(mesh->ringRadii.size(), defaults.size());
      for (size_t j = 0; j < defaults.size(); ++j) EXPECT_EQ(mesh->ringRadii[j], defaults[j]);
    }
  }
}

// Bending along a drawn arc ---------------------------------------------------------------------------

// A band rising from the bottom and turning right along a quarter circle about (300, 150) of
// radius 100, 60 pixels wide.
cv::Mat arcPicture() {
  cv::Mat bottomFirst(300, 400, CV_8UC3, cv::Scalar(30, 30, 30));
  bottomFirst(cv::Rect(170, 30, 60, 120)).setTo(cv::Scalar(200, 200, 200));
  for (int y = 150; y < 300; ++y)
    for (int x = 0; x < 300; ++x) {
      const double r = std::hypot(x + 0.5 - 300, y + 0.5 - 150);
      if (r >= 70 && r < 130) bottomFirst.at<cv::Vec3b>(y, x) = cv::Vec3b(200, 200, 200);
    }
  cv::Mat picture;
  cv::flip(bottomFirst, picture, 0);
  return picture;
}

TEST(Bending, TheRingsFollowABentTubeAndMoveToTheMiddleOfItsSides) {
  PictureScene scene(400, 300);
  scene.load(arcPicture(), "arc");
  OVMesh* mesh = scene.sweepCylinder(174, 226, 50, 8, 90);
  ASSERT_TRUE(mesh->visible);
  // The cursor runs 5 pixels inside the band's middle line.
  const Vec2d turn(300, 150);
  for (double degrees = 180; degrees >= 100; degrees -= 7) {
    const double a = degrees * M_PI / 180;
    const Vec2d p = scene.window(turn[0] + 95 * std::cos(a), turn[1] + 95 * std::sin(a));
    scene.core.extendBendPath(static_cast<int>(std::lround(p[0])), static_cast<int>(std::lround(p[1])), false);
  }
  const size_t s = mesh->straightRings;
  ASSERT_GE(mesh->bendPath.size(), 10u);
  ASSERT_EQ(mesh->ringCentres.size(), s + mesh->bendPath.size());
  // A bend starts with no curve followed on either side, so its first ring only notes the curves
  // it meets; from the second ring on the rings snap and move between the sides.
  for (size_t i = s + 1; i + 1 < mesh->ringCentres.size(); ++i) {
    const double centre = (scene.picturePoint(mesh->ringCentres[i]) - turn).norm();
    EXPECT_NEAR(centre, 100, 1.5) << "ring " << i << " moved onto the band's middle line";
    double inner = 1e9, outer = 0;
    for (int side = 0; side < 2; ++side) {
      const Vec3d p(mesh->point(OVMesh::VertexHandle(mesh->silhouette[side][i])));
      const double r = (scene.picturePoint(p) - turn).norm();
      inner = std::min(inner, r);
      outer = std::max(outer, r);
    }
    EXPECT_NEAR(inner, 70, 2) << "ring " << i;
    EXPECT_NEAR(outer, 130, 2) << "ring " << i;
  }
  // The first and the last ring are not moved sideways: they stay on their samples.
  for (size_t i : {s, mesh->ringCentres.size() - 1}) {
    const Vec3d w = scene.view->project(mesh->ringCentres[i]);
    EXPECT_LT((Vec2d(w[0], w[1]) - mesh->bendPath[i - s]).norm(), 1e-6) << "ring " << i;
  }
}

// Bending an axis that recedes in depth ------------------------------------------------------------

// A mesh of the type placed directly with its template axis (y) turned onto the direction axis, its
// straight rings built without edges.
OVMesh* placedAlong(PictureScene& scene, int type, const Vec3d& axis, double length) {
  OVMesh* mesh = scene.core.setPrimitiveType(type);
  const double width = type == PrimitiveBox ? 0.02 : 0.012;
  const Vec3d scale(width, length / (mesh->bboxMax[1] - mesh->bboxMin[1]), width);
  mesh->setTransform(-mesh->centroid, scale, rotationBetween(Vec3d(0, 1, 0), axis.normalized()), false);
  scene.core.resnapRadii(mesh);
  mesh->visible = true;
  return mesh;
}

// The window depth of a point z = a x + b y + c on the plane through three window points.
double depthOnWindowPlane(const Vec3d& p, const Vec3d& q, const Vec3d& r, double x, double y) {
  const cv::Matx33d m(p[0], p[1], 1, q[0], q[1], 1, r[0], r[1], 1);
  const cv::Vec3d abc = m.solve(cv::Vec3d(p[2], q[2], r[2]), cv::DECOMP_LU);
  return abc[0] * x + abc[1] * y + abc[2];
}

struct RecedingBend {
  const char* name;
  int type;
  Vec3d axis;     // the direction of the straight axis; z < 0 recedes from the camera
  double length;  // of the straight axis
  char rule;      // how the bend samples get their depth: 'x' or 'y' interpolation along the axis, 'p' the box's plane
};

void PrintTo(const RecedingBend& c, std::ostream* out) { *out << c.name; }

class BendOfARecedingAxis : public ::testing::TestWithParam<RecedingBend> {};

// The bend samples lie off the axis's line and turn by about 20 degrees at each joint. Every sample gets the
// depth of its rule, and the bent rings are the last straight ring carried along the path: an inner ring
// lies across the bisector of its joint (mitred), the last one across its own segment.
TEST_P(BendOfARecedingAxis, SamplesTakeTheDepthOfTheirRuleAndInnerRingsAreMitred) {
  const RecedingBend& c = GetParam();
  PictureScene scene(400, 300);
  OVMesh* mesh = placedAlong(scene, c.type, c.axis, c.length);
  const int s = static_cast<int>(mesh->straightRings);
  ASSERT_GE(s, 2);
  const Vec3d p0 = scene.view->project(mesh->ringCentres[0]);
  const Vec3d p1 = scene.view->project(mesh->ringCentres[s - 1]);
  const double dx = p1[0] - p0[0], dy = p1[1] - p0[1];
  ASSERT_GT(std::fabs(p1[2] - p0[2]), 1e-3) << "the axis recedes in depth";
  if (c.rule == 'x') {
    ASSERT_TRUE(std::fabs(dx) > std::fabs(dy) && std::fabs(dy) < 100) << dx << " " << dy;
  }
  if (c.rule == 'y' && std::fabs(dx) > std::fabs(dy)) {
    ASSERT_GE(std::fabs(dy), 100) << dx << " " << dy;
  }

  // Samples beyond the axis end, turning away from the axis's window direction.
  const Vec2d along = Vec2d(dx, dy).normalized(), across(-along[1], along[0]);
  std::vector<Vec2d> path;
  for (int k = 1; k <= 4; ++k) {
    const double turn = 0.35 * k;
    const Vec2d step = 30 * (std::cos(turn) * along + std::sin(turn) * across);
    path.push_back((path.empty() ? Vec2d(p1[0], p1[1]) : path.back()) + step);
  }
  mesh->bendPath = path;
  scene.core.resweepAxis(mesh, true);
  ASSERT_EQ(mesh->ringCentres.size(), static_cast<size_t>(s) + path.size());

  const Vec3d edgeMiddle =
      scene.view->project((Vec3d(mesh->point(OVMesh::VertexHandle(mesh->columns[0][0]))) +
                           Vec3d(mesh->point(OVMesh::VertexHandle(mesh->columns[1][0])))) / 2);
  for (size_t k = 0; k < path.size(); ++k) {
    SCOPED_TRACE("sample " + std::to_string(k));
    const double x = path[k][0], y = path[k][1];
    const double byX = p0[2] + (x - p0[0]) / dx * (p1[2] - p0[2]);
    const double byY = p0[2] + (y - p0[1]) / dy * (p1[2] - p0[2]);
    const double onPlane = depthOnWindowPlane(p0, p1, edgeMiddle, x, y);
    const double expected = c.rule == 'x' ? byX : c.rule == 'y' ? byY : onPlane;
    // The rules must tell apart here, and none is the axis end's own depth.
    EXPECT_GT(std::fabs(byX - byY), 1e-4);
    if (c.rule == 'p') {
      EXPECT_GT(std::min(std::fabs(onPlane - byX), std::fabs(onPlane - byY)), 1e-4);
    }
    EXPECT_GT(std::fabs(expected - p1[2]), 1e-4);
    const Vec3d w = scene.view->project(mesh->ringCentres[s + k]);
    EXPECT_NEAR(w[2], expected, 1e-9);
    EXPECT_LT((Vec2d(w[0], w[1]) - path[k]).norm(), 1e-6);
  }

  const auto normal = [&](size_t i) { return (mesh->ringCentres[i] - mesh->ringCentres[i - 1]).normalized(); };
  for (size_t i = s; i < mesh->ringCentres.size(); ++i) {
    SCOPED_TRACE("ring " + std::to_string(i));
    const bool last = i + 1 == mesh->ringCentres.size();
    const Vec3d across3 = last ? normal(i) : (normal(i) + normal(i + 1)).normalized();
    const double radius = mesh->ringRadii[i];
    ASSERT_GT(radius, 0);
    for (const std::vector<int>& column : mesh->columns) {
      const Vec3d offset = Vec3d(mesh->point(OVMesh::VertexHandle(column[i]))) - mesh->ringCentres[i];
      EXPECT_NEAR(dot(offset, across3) / radius, 0, 1e-4);
      EXPECT_NEAR(offset.norm() / radius, 1, 0.35) << "a cross-section of the straight rings";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Axes, BendOfARecedingAxis,
    ::testing::Values(RecedingBend{"SteepCylinder", PrimitiveCylinder, {0.1, 1, -0.8}, 0.7, 'y'},
                      RecedingBend{"FlatCylinder", PrimitiveCylinder, {1, 0.1, -0.8}, 0.7, 'x'},
                      RecedingBend{"FlatCylinderHighOnTheScreen", PrimitiveCylinder, {1, 0.6, -0.8}, 0.8, 'y'},
                      RecedingBend{"Box", PrimitiveBox, {0.3, 1, -0.7}, 0.6, 'p'}),
    [](const ::testing::TestParamInfo<RecedingBend>& info) { return std::string(info.param.name); });

// A cylinder swept over the lower band and bent up and to the right, without edges.
OVMesh* bentCylinder(PictureScene& scene) {
  OVMesh* mesh = scene.sweepCylinder(174, 226, 50, 8, 90);
  const Vec2d end = scene.picturePoint(mesh->ringCentres[mesh->straightRings - 1]);
  for (int k = 1; k <= 5; ++k) {
    const Vec2d p = scene.window(end[0] + 3 * k * k, end[1] + 14 * k);
    scene.core.extendBendPath(static_cast<int>(std::lround(p[0])), static_cast<int>(std::lround(p[1])), false);
  }
  return mesh;
}

std::vector<Vec3d> bendCentres(const OVMesh& mesh) {
  return std::vector<Vec3d>(mesh.ringCentres.begin() + mesh.straightRings, mesh.ringCentres.end());
}

// As the canvas's resnap command does: the mesh goes back to its placement before resnapping.
void resnapPlaced(ov::Orvane& core, OVMesh* mesh) {
  mesh->setTransform(mesh->translation, mesh->scale, mesh->rotation, false);
  core.resnap(mesh, true);
}

TEST(Resnap, TheBendPlaneNormalIsUsedForOneResweepOnly) {
  PictureScene scene(400, 300);
  OVMesh* mesh = bentCylinder(scene);
  ASSERT_EQ(mesh->bendPath.size(), 5u);
  resnapPlaced(scene.core, mesh);
  const std::vector<Vec3d> interpolated = bendCentres(*mesh);

  // A plane through the last straight ring's centre that holds the axis but leans away from the view.
  const Vec3d anchor = mesh->ringCentres[mesh->straightRings - 1];
  const Vec3d normal = cross(mesh->axisDir, Vec3d(1, 0, 1)).normalized();
  mesh->bendNormal = normal;
  resnapPlaced(scene.core, mesh);
  EXPECT_EQ(mesh->bendNormal, Vec3d(0, 0, 0));
  const std::vector<Vec3d> onPlane = bendCentres(*mesh);
  ASSERT_EQ(onPlane.size(), interpolated.size());
  double moved = 0;
  for (size_t k = 0; k < onPlane.size(); ++k) {
    EXPECT_NEAR(dot(onPlane[k] - anchor, normal), 0, 1e-6) << "bend point " << k << " on the plane";
    const Vec3d w = scene.view->project(onPlane[k]);
    EXPECT_LT((Vec2d(w[0], w[1]) - mesh->bendPath[k]).norm(), 1e-6) << "bend point " << k << " under its sample";
    moved = std::max(moved, (onPlane[k] - interpolated[k]).norm());
  }
  EXPECT_GT(moved, 1e-3) << "the plane gives other depths than the interpolation";

  resnapPlaced(scene.core, mesh);
  const std::vector<Vec3d> again = bendCentres(*mesh);
  for (size_t k = 0; k < again.size(); ++k) EXPECT_LT((again[k] - interpolated[k]).norm(), 1e-9);
}

TEST(Resnap, ABrokenNormalCountsAsGivenAndIsConsumed) {
  PictureScene scene(400, 300);
  OVMesh* mesh = bentCylinder(scene);
  mesh->bendNormal = Vec3d(kNaN, 0, 0);
  resnapPlaced(scene.core, mesh);
  EXPECT_EQ(mesh->bendNormal, Vec3d(0, 0, 0));
  EXPECT_TRUE(isFinite(*mesh));
  EXPECT_EQ(mesh->ringCentres.size(), mesh->straightRings + mesh->bendPath.size());
}

TEST(Resnap, AStraightMeshIsOnlyRefitted) {
  PictureScene scene(400, 300);
  scene.load(bandPicture(400, 300, 170, 230, 30, 270), "straight");
  OVMesh* mesh = scene.sweepCylinder(174, 226, 60, 8, 170);
  const std::vector<double> radii = mesh->ringRadii;
  resnapPlaced(scene.core, mesh);
  EXPECT_EQ(mesh->ringRadii, radii);
  EXPECT_EQ(mesh->ringCentres.size(), mesh->straightRings);
}

// Reusing the rings of the last move ----------------------------------------------------------------

template <class T>
bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const T& x, const T& y) {
           return sameBits(x, y);
         });
}

// The first difference between two meshes in what a snapping pass builds: the vertices with their
// normals, the connectivity, the faces in order with their normals (all bit for bit) and the ring
// lists. Empty when there is none.
std::string firstDifference(const OVMesh& a, const OVMesh& b) {
  if (a.n_vertices() != b.n_vertices() || a.n_halfedges() != b.n_halfedges() || a.n_faces() != b.n_faces())
    return "element counts";
  for (const auto v : a.vertices()) {
    if (!sameBits(a.point(v), b.point(v))) return "position of vertex " + std::to_string(v.idx());
    if (!sameBits(a.normal(v), b.normal(v))) return "normal of vertex " + std::to_string(v.idx());
    if (a.halfedge_handle(v) != b.halfedge_handle(v)) return "halfedge of vertex " + std::to_string(v.idx());
  }
  for (const auto h : a.halfedges())
    if (a.to_vertex_handle(h) != b.to_vertex_handle(h) || a.next_halfedge_handle(h) != b.next_halfedge_handle(h) ||
        a.face_handle(h) != b.face_handle(h))
      return "halfedge " + std::to_string(h.idx());
  for (const auto f : a.faces()) {
    if (a.halfedge_handle(f) != b.halfedge_handle(f)) return "halfedge of face " + std::to_string(f.idx());
    if (!sameBits(a.normal(f), b.normal(f))) return "normal of face " + std::to_string(f.idx());
  }
  if (a.columns != b.columns) return "columns";
  if (a.sideFaces != b.sideFaces || a.straightFaces != b.straightFaces || a.bendFaces != b.bendFaces)
    return "face lists";
  if (!sameBits(a.ringCentres, b.ringCentres) || !sameBits(a.ringRadii, b.ringRadii) ||
      !sameBits(a.ringParams, b.ringParams) || a.straightRings != b.straightRings)
    return "rings";
  if (!sameBits(a.axisDir, b.axisDir) || !sameBits(a.axisLength, b.axisLength)) return "axis";
  if (a.silhouette != b.silhouette) return "silhouette";
  return "";
}

// A mark on the first side face that only a kept face carries through a pass: markedFaceKept tells
// whether the pass kept the first segment's faces instead of building them again, and removes the mark.
void markFirstSideFace(OVMesh& mesh) {
  if (!mesh.sideFaces.empty()) mesh.status(OVMesh::FaceHandle(mesh.sideFaces.front())).set_tagged(true);
}

bool markedFaceKept(OVMesh& mesh) {
  bool kept = false;
  for (const auto f : mesh.faces()) {
    kept = kept || mesh.status(f).tagged();
    mesh.status(f).set_tagged(false);
  }
  return kept;
}

// The strokes of a sweep in picture coordinates (see PictureScene::sweepCylinder); the box takes its
// first stroke's ends as two bottom corners and the drop as the depth of the third.
struct Strokes {
  double left = 175, right = 225, y = 60, drop = 8, height = 120, lean = 0;

  void lay(PictureScene& scene, int type) const {
    AnchorPoints& a = scene.core.anchors;
    if (type == PrimitiveCylinder) {
      a[1] = scene.window(left, y);
      a[3] = scene.window(right, y);
      const Vec2d middle = (a[1] + a[3]) / 2;
      a[0] = scene.core.secondStrokePoint(static_cast<int>(middle[0]), static_cast<int>(middle[1] - drop));
    } else {
      a[0] = scene.window(left, y);
      a[1] = scene.window(right, y + 10);
      a[3] = scene.window(left - 20, y + 3 * drop);
    }
    a[2] = a[0] + Vec2d(lean, height);
  }
};

using ReuseCase = std::tuple<int, bool>;  // primitive type, whether the picture has edges

class RingReuse : public ::testing::TestWithParam<ReuseCase> {};

// Two scenes take the same moves. The second mesh carries texture coordinates, which a pass never
// keeps, so its every pass rebuilds the rings in full; the first mesh reuses what it can, all of its
// rings when their count stays and the shared ones when it changes.
TEST_P(RingReuse, EveryMoveBuildsTheSameMeshAsAFullRebuild) {
  const auto [type, edges] = GetParam();
  for (unsigned seed : {1u, 2u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    PictureScene reusing(400, 300), rebuilding(400, 300);
    if (edges) {
      reusing.load(bandPicture(400, 300, 170, 230, 30, 270), "reuse");
      rebuilding.load(bandPicture(400, 300, 170, 230, 30, 270), "reuse");
    }
    OVMesh* a = reusing.core.setPrimitiveType(type);
    OVMesh* b = rebuilding.core.setPrimitiveType(type);
    b->request_halfedge_texcoords2D();

    std::mt19937 random(seed);
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<>(low, high)(random); };
    Strokes strokes;
    int kept = 0, resized = 0, rebuilt = 0, bends = 0;
    for (int move = 0; move < 40; ++move) {
      SCOPED_TRACE("move " + std::to_string(move));
      const double choice = uniform(0, 1);
      if (choice < 0.12 && a->visible) {
        // Bend the mesh, and straighten it again half of the time.
        const int samples = static_cast<int>(uniform(2, 6));
        const double sideways = uniform(-4, 4);
        for (PictureScene* scene : {&reusing, &rebuilding}) {
          OVMesh* mesh = scene->core.activeMesh;
          const Vec2d end = scene->picturePoint(mesh->ringCentres[mesh->straightRings - 1]);
          for (int k = 1; k <= samples; ++k) {
            const Vec2d p = scene->window(end[0] + sideways * k * k, end[1] + 14 * k);
            scene->core.extendBendPath(static_cast<int>(std::lround(p[0])), static_cast<int>(std::lround(p[1])), false);
          }
          if ((seed + move) % 2 == 0) {
            const Vec2d p = scene->window(end[0], end[1]);
            scene->core.extendBendPath(static_cast<int>(std::lround(p[0])), static_cast<int>(std::lround(p[1])), false);
          }
        }
        bends += !a->bendFaces.empty();
        ASSERT_EQ(firstDifference(*a, *b), "");
        continue;
      }

      // A move the profile can be solved for: mostly a pixel's jitter of the axis end, which keeps the
      // ring count, sometimes a new axis length or a changed profile (scale and turn).
      Strokes next;
      OVMesh probe(type);
      int tries = 0;
      do {
        ASSERT_LT(tries++, 100) << "no solvable move found";
        next = strokes;
        if (choice < 0.6) {
          next.height += uniform(-1.5, 1.5);
          next.lean += uniform(-1, 1);
        } else if (choice < 0.8) {
          next.height = uniform(30, 200);
        } else {
          next.left += uniform(-3, 3);
          next.right += uniform(-3, 3);
          next.y += uniform(-3, 3);
          next.drop = std::clamp(next.drop + uniform(-2, 2), 3.0, 14.0);
        }
        next.lay(reusing, type);
      } while (!reusing.core.solveProfile(&probe, reusing.core.rootChoice));
      strokes = next;
      strokes.lay(rebuilding, type);

      markFirstSideFace(*a);
      markFirstSideFace(*b);
      const size_t rings = a->ringParams.size();
      reusing.core.confirmAnchor(false);
      rebuilding.core.confirmAnchor(false);
      (!markedFaceKept(*a) ? rebuilt : a->ringParams.size() == rings ? kept : resized) += 1;
      ASSERT_FALSE(markedFaceKept(*b));
      ASSERT_TRUE(a->visible);
      ASSERT_EQ(firstDifference(*a, *b), "");
    }
    EXPECT_GE(kept, 10);
    EXPECT_GE(resized, 5);
    EXPECT_GE(rebuilt, 1);
    EXPECT_GE(bends, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Sweeps, RingReuse,
                         ::testing::Combine(::testing::Values(PrimitiveBox, PrimitiveCylinder), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<ReuseCase>& info) {
                           return std::string(std::get<0>(info.param) == PrimitiveBox ? "Box" : "Cylinder") +
                                  (std::get<1>(info.param) ? "OverEdges" : "WithoutEdges");
                         });

// Degenerate geometry -------------------------------------------------------------------------------

TEST(DepthOnPlane, GivesTheDepthWhereTheViewingRayMeetsThePlane) {
  PictureScene scene(400, 300);
  const Vec3d point(0.1, 0.2, -0.3), normal(0.2, -0.3, 1);
  const double depth = scene.core.depthOnPlane(point, normal, 420, 380);
  const Vec3d hit = scene.view->unproject({420, 380, depth});
  EXPECT_NEAR(dot(hit - point, normal.normalized()), 0, 1e-6);
}

TEST(DepthOnPlane, ARayAlongThePlaneStaysAtThePlanePointsDepth) {
  PictureScene scene(400, 300);
  const Vec3d a = scene.view->unproject({420, 380, 0}), b = scene.view->unproject({420, 380, 1});
  const Vec3d point(0.1, 0.2, -0.3), normal = cross(b - a, Vec3d(0, 1, 0));
  const double depth = scene.core.depthOnPlane(point, normal, 420, 380);
  EXPECT_DOUBLE_EQ(depth, scene.view->project(point)[2]);
  EXPECT_DOUBLE_EQ(scene.core.depthOnPlane(point, Vec3d(0, 0, 0), 420, 380), depth);
}

struct Collapse {
  const char* name;
  Vec3d scaleFactors;  // applied to the swept placement
};

class CollapsedMesh : public ::testing::TestWithParam<Collapse> {};

TEST_P(CollapsedMesh, SnapsAndBendsWithoutNaN) {
  PictureScene scene(400, 300);
  scene.load(bandPicture(400, 300, 170, 230, 30, 270), std::string("collapsed_") + GetParam().name);
  OVMesh* mesh = bentCylinder(scene);
  ASSERT_TRUE(mesh->visible);
  Vec3d scale = mesh->scale;
  for (int k = 0; k < 3; ++k) scale[k] *= GetParam().scaleFactors[k];
  mesh->setTransform(mesh->translation, scale, mesh->rotation, false);
  scene.core.resnap(mesh, true);
  EXPECT_TRUE(isFinite(*mesh));
  EXPECT_EQ(mesh->ringParams.size(), mesh->straightRings);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CollapsedMesh,
                         ::testing::Values(Collapse{"NoAxis", {1, 0, 1}},            // end centres on one point
                                           Collapse{"NoRadius", {0, 1, 0}},          // rings of radius 0
                                           Collapse{"SubPixelRadius", {1e-4, 1, 1e-4}},  // outline on the centre pixel
                                           Collapse{"Point", {0, 0, 0}}),
                         [](const ::testing::TestParamInfo<Collapse>& info) { return std::string(info.param.name); });

TEST(FindEdgeAlongNormal, ARingWithoutRadiusIsSkippedAndLeavesTheSideAlone) {
  PictureScene scene(400, 300);
  scene.load(bandPicture(400, 300, 170, 230, 30, 270), "noradius");
  OVMesh* mesh = scene.sweepCylinder(174, 226, 60, 8, 170);
  mesh->setTransform(mesh->translation, Vec3d(0, mesh->scale[1], 0), mesh->rotation, false);
  scene.core.resnapRadii(mesh);
  ASSERT_EQ(mesh->ringRadii[0], 0);
  const cv::Point centre = scene.view->projectToImage(mesh->ringCentres[0], nullptr);
  ov::Orvane::SnapSide side;
  side.trackedLabel = 3;
  side.candidateLabel = 5;
  side.lastHit = {1, 2};
  double ratio = -1, projected = -1;
  Vec2d vertex;
  scene.core.findEdgeAlongNormal(mesh, 0, 0, centre, scene.core.labelMap, 0.5, side, ratio, projected, vertex);
  EXPECT_EQ(ratio, 0);
  EXPECT_EQ(projected, 0);
  EXPECT_EQ(side.trackedLabel, 3);
  EXPECT_EQ(side.candidateLabel, 5);
  EXPECT_EQ(side.lastHit, cv::Point(1, 2));
}

TEST(Bending, AnAxisSeenEndOnInterpolatesNoDepth) {
  PictureScene scene(400, 300);
  OVMesh* mesh = scene.sweepCylinder(174, 226, 60, 8, 170);
  ASSERT_TRUE(mesh->visible);
  // Turn the cylinder so that its axis points at the camera: both ends on one pixel.
  const Vec3d axis = mesh->rotation.column(1);
  const Matrix33 toView = rotationBetween(axis, Vec3d(0, 0, 1));
  mesh->setTransform(mesh->translation, mesh->scale, multiplyMatrix33(toView, mesh->rotation), false);
  scene.core.resnapRadii(mesh);
  const Vec3d p0 = scene.view->project(mesh->ringCentres[0]);
  const Vec3d p1 = scene.view->project(mesh->ringCentres[mesh->straightRings - 1]);
  ASSERT_LT(std::hypot(p1[0] - p0[0], p1[1] - p0[1]), 1.0);

  mesh->bendPath = {Vec2d(p1[0] + 15, p1[1]), Vec2d(p1[0] + 30, p1[1] + 5)};
  scene.core.resweepAxis(mesh, true);
  ASSERT_TRUE(isFinite(*mesh));
  // The samples stay at the depth of the axis end.
  for (size_t i = mesh->straightRings; i < mesh->ringCentres.size(); ++i)
    EXPECT_NEAR(scene.view->project(mesh->ringCentres[i])[2], p1[2], 1e-9);
}

TEST(Bending, AViewingRayAlongTheBendPlaneKeepsThePlanePointsDepth) {
  PictureScene scene(400, 300);
  OVMesh* mesh = bentCylinder(scene);
  const Vec3d end = mesh->ringCentres[mesh->straightRings - 1];
  // The plane through the axis end that holds the viewing ray of the first sample.
  const Vec2d& sample = mesh->bendPath[0];
  const Vec3d a = scene.view->unproject({sample[0], sample[1], 0});
  const Vec3d b = scene.view->unproject({sample[0], sample[1], 1});
  mesh->bendNormal = cross(b - a, end - a);
  scene.core.resweepAxis(mesh, false);
  ASSERT_TRUE(isFinite(*mesh));
  const Vec3d first = scene.view->project(mesh->ringCentres[mesh->straightRings]);
  EXPECT_LT((Vec2d(first[0], first[1]) - sample).norm(), 1e-6);
  EXPECT_NEAR(first[2], scene.view->project(end)[2], 1e-9);
}

// End to end: a photograph of a can -----------------------------------------------------------------

// The can's body covers columns [180, 300) of the picture; its foot is an ellipse about row 290 and
// its lid one about row 80 (rows from the top), both with semi-axes 60 and 14.
TEST(EndToEnd, ACylinderLaidOverAPhotographedCanFollowsItsSides) {
  const std::string path = std::string(ORVANE_TEST_DATA_DIR) + "/can_photo.png";
  PictureScene scene(480, 360);
  ASSERT_TRUE(scene.core.loadImage(path, false));
  ASSERT_EQ(scene.core.borderSource, BorderCannyLabelled);
  const auto fromTop = [&](double x, double row) { return scene.window(x, 360 - row); };

  OVMesh* mesh = scene.core.setPrimitiveType(PrimitiveCylinder);
  // A first stroke a little inside the foot's ends, the second at the front of the foot, the axis up
  // to the front of the lid.
  scene.core.anchors[1] = fromTop(184, 290);
  scene.core.anchors[3] = fromTop(296, 290);
  const Vec2d front = fromTop(240, 304);
  scene.core.anchors[0] =
      scene.core.secondStrokePoint(static_cast<int>(std::lround(front[0])), static_cast<int>(std::lround(front[1])));
  scene.core.anchors[2] = fromTop(240, 94);
  scene.core.confirmAnchor(false);
  ASSERT_TRUE(mesh->visible);
  ASSERT_GT(mesh->ringParams.size(), 30u);
  expectOutlineOnSides(scene, *mesh, 180, 300);

  testing::internal::CaptureStdout();
  scene.core.confirmAnchor(true);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(scene.core.meshes.size(), 1u);
  EXPECT_EQ(scene.core.meshes[0], mesh);
}

}  // namespace
