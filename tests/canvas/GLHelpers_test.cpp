/*
 * Exercises the drawing, projection, texture and material helpers in an offscreen GL context. Each
 * test draws into the framebuffer, reads it back and checks the lit pixels or the GL state left
 * behind. The Overlay2D fixture brackets every drawing with beginOverlay2D and endOverlay2D, and
 * the drawing helpers are given the framebuffer's 64 x 64 size. CanvasGrid sets up its own
 * orthographic camera and additive blending, so lines can be located and counted by colour.
 */
#include "GLHelpers.h"

#include "GLTestContext.h"

#include <GL/glu.h>
#include <QOpenGLFunctions_2_0>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Pixel = std::array<int, 3>;

// 255 where the framebuffer is not black; row 0 is the bottom row.
cv::Mat litMask(const GLTestContext& gl) {
  // Split the read-back picture into its three channels; a pixel counts as lit when any channel is
  // above zero.
  cv::Mat channels[3];
  cv::split(gl.readBack(), channels);
  return (channels[0] | channels[1] | channels[2]) > 0;
}

bool litNear(const cv::Mat& mask, int x, int y, int radius = 1) {
  // Intersecting the square with the mask's bounds keeps points near the border from indexing
  // outside it. The default radius of 1 gives a 3 x 3 window, which tolerates a pixel of
  // rasterisation difference.
  const cv::Rect around =
      cv::Rect(x - radius, y - radius, 2 * radius + 1, 2 * radius + 1) & cv::Rect(0, 0, mask.cols, mask.rows);
  return cv::countNonZero(mask(around)) > 0;
}

class Overlay2D : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(gl.valid());
    gl.clear();
    beginOverlay2D();
  }
  void TearDown() override { endOverlay2D(); }

  GLTestContext gl{64, 64};
};

TEST_F(Overlay2D, SegmentRunsAlongTheCornersOfItsTruncatedPixels) {
  // A line of width 2 on a pixel corner row covers the rows on both sides of it.
  drawSegment2D({5.7, 10.9}, {30.2, 10.2}, 64, 64, {1, 1, 1}, 2);
  // The x ends 5.7 and 30.2 truncate to 5 and 30, giving columns 5 to 29 (25 columns). Both y
  // values truncate to 10, so the width-2 line fills rows 9 and 10.
  cv::Mat expected = cv::Mat::zeros(64, 64, CV_8U);
  expected(cv::Rect(5, 9, 25, 2)).setTo(255);
  EXPECT_EQ(cv::countNonZero(litMask(gl) != expected), 0);
  EXPECT_EQ(gl.rgb(20, 10), (Pixel{255, 255, 255}));
}

TEST_F(Overlay2D, PolygonIsClosed) {
  // The corners lie on pixel centres. Each check sits at the middle of one edge; (20, 10) lies on
  // the edge from the last corner back to the first, so it shows that the polygon is closed.
  drawPolygon2D({{10.5, 10.5}, {10.5, 30.5}, {30.5, 30.5}, {30.5, 10.5}}, 64, 64, {0, 1, 0}, 2);
  for (const cv::Point& onEdge : {cv::Point(10, 20), cv::Point(20, 30), cv::Point(30, 20), cv::Point(20, 10)})
    EXPECT_EQ(gl.rgb(onEdge.x, onEdge.y), (Pixel{0, 255, 0})) << onEdge;
  EXPECT_EQ(gl.rgb(20, 20), (Pixel{0, 0, 0}));
}

TEST_F(Overlay2D, RectangleIsHalfTransparentInsideWithAnOpaqueOutline) {
  drawRect2D(5, 5, 15, 12, {1, 0, 0}, 1, 64, 64);
  // 128 is half of full red blended over the black clear colour; (4, 8) lies on the outline and
  // (20, 8) outside the rectangle.
  EXPECT_EQ(gl.rgb(8, 8), (Pixel{128, 0, 0}));
  EXPECT_EQ(gl.rgb(4, 8), (Pixel{255, 0, 0}));
  EXPECT_EQ(gl.rgb(20, 8), (Pixel{0, 0, 0}));
}

TEST_F(Overlay2D, RectangleRestoresTheBlendingState) {
  struct Case {
    bool blendOn;
    GLenum source;
  };
  // Blending is tried both off and on. GL_DST_COLOR is not the default source factor, so it
  // separates a restored factor from one merely reset to GL's default of GL_ONE.
  for (const Case& c : {Case{false, GL_ONE}, Case{true, GL_ONE}, Case{true, GL_DST_COLOR}}) {
    c.blendOn ? gl.functions()->glEnable(GL_BLEND) : gl.functions()->glDisable(GL_BLEND);
    gl.functions()->glBlendFunc(c.source, GL_ZERO);
    drawRect2D(5, 5, 15, 12, {1, 0, 0}, 1, 64, 64);
    GLint source = 0;
    gl.functions()->glGetIntegerv(GL_BLEND_SRC, &source);
    EXPECT_EQ(gl.functions()->glIsEnabled(GL_BLEND), c.blendOn ? GL_TRUE : GL_FALSE);
    EXPECT_EQ(static_cast<GLenum>(source), c.source);
  }
}

TEST_F(Overlay2D, EllipseFollowsItsAxisPoints) {
  struct Case {
    const char* name;
    OpenMesh::Vec2d p1, p2;
    std::vector<cv::Point> on, off;
  };
  const OpenMesh::Vec2d c(32, 32);
  // The first point is an end of one axis; the "on" lists include its mirror through the centre.
  // The third case puts the second point on the first axis, yet the expected ellipse still reaches
  // (32, 40). So only the second point's distance, 8, sets the other semi-axis, and the point
  // itself stays unlit.
  const std::vector<Case> cases{
      {"axis along x", {52, 32}, {32, 40}, {{52, 32}, {12, 32}, {32, 40}, {32, 24}}, {{32, 52}, {32, 32}}},
      {"rotated", {46, 46}, {36, 28}, {{46, 46}, {18, 18}, {36, 28}, {28, 36}}, {{32, 52}, {52, 32}, {32, 32}}},
      {"second point on the first axis", {52, 32}, {40, 32}, {{52, 32}, {12, 32}, {32, 40}, {32, 24}}, {{40, 32}}},
  };
  for (const Case& test : cases) {
    gl.clear();
    drawEllipse2D(c, test.p1, test.p2, 64, 64, {1, 1, 1}, 1);
    const cv::Mat mask = litMask(gl);
    for (const cv::Point& p : test.on)
      EXPECT_TRUE(litNear(mask, p.x, p.y)) << test.name << " " << p;
    // The centre is among the unlit points, so only an outline is drawn, never a filled ellipse.
    for (const cv::Point& p : test.off)
      EXPECT_FALSE(litNear(mask, p.x, p.y)) << test.name << " " << p;
  }
}

TEST_F(Overlay2D, EllipseWithItsAxisPointOnTheCentreDrawsNothing) {
  // With the first axis point on the centre the axis has zero length, and nothing is drawn even at
  // line width 5.
  drawEllipse2D({32, 32}, {32, 32}, {32, 40}, 64, 64, {1, 1, 1}, 5);
  EXPECT_EQ(cv::countNonZero(litMask(gl)), 0);
}

TEST_F(Overlay2D, CircleHasLineWidthOneWhateverTheCurrentWidth) {
  // A width-7 line around radius 10 would reach about 13.5 from the centre and light (44, 32). The
  // unlit checks below read single pixels, without the tolerance of litNear.
  gl.functions()->glLineWidth(7);
  drawCircle2D(32, 32, 10, {0.8, 0.8, 0.8}, 64, 64);
  const cv::Mat mask = litMask(gl);
  for (const cv::Point& p : {cv::Point(42, 32), cv::Point(22, 32), cv::Point(32, 42), cv::Point(32, 22)})
    EXPECT_TRUE(litNear(mask, p.x, p.y)) << p;
  for (const cv::Point& p : {cv::Point(32, 32), cv::Point(44, 32), cv::Point(32, 44)})
    EXPECT_FALSE(mask.at<uchar>(p.y, p.x)) << p;
}

TEST(OverlayMode, EntersFlatUnlitModeAndRestoresTheScene) {
  GLTestContext gl(64, 64);
  ASSERT_TRUE(gl.valid());
  QOpenGLFunctions_2_0* f = gl.functions();
  gl.loadDefaultCamera();
  f->glEnable(GL_LIGHTING);
  f->glEnable(GL_DEPTH_TEST);
  // Clearing depth to 0 and then setting the clear value back to 1 means the 1.0 read inside the
  // overlay can only come from beginOverlay2D clearing the depth buffer itself.
  f->glClearDepth(0);
  f->glClear(GL_DEPTH_BUFFER_BIT);
  f->glClearDepth(1);
  GLdouble modelview[16], projection[16];
  f->glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  f->glGetDoublev(GL_PROJECTION_MATRIX, projection);

  beginOverlay2D();
  const std::vector<GLdouble> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<GLdouble> overlayModelview(16), overlayProjection(16);
  f->glGetDoublev(GL_MODELVIEW_MATRIX, overlayModelview.data());
  f->glGetDoublev(GL_PROJECTION_MATRIX, overlayProjection.data());
  GLint mode = 0;
  f->glGetIntegerv(GL_MATRIX_MODE, &mode);
  GLfloat depth = 0;
  f->glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  // Inside the overlay, lighting and depth testing are off, both matrices are identity, and the
  // matrix mode is left at GL_PROJECTION.
  EXPECT_EQ(f->glIsEnabled(GL_LIGHTING), GL_FALSE);
  EXPECT_EQ(f->glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
  EXPECT_EQ(overlayModelview, identity);
  EXPECT_EQ(overlayProjection, identity);
  EXPECT_EQ(mode, GL_PROJECTION);
  EXPECT_EQ(depth, 1.0f);
  endOverlay2D();

  std::vector<GLdouble> restoredModelview(16), restoredProjection(16);
  f->glGetDoublev(GL_MODELVIEW_MATRIX, restoredModelview.data());
  f->glGetDoublev(GL_PROJECTION_MATRIX, restoredProjection.data());
  // endOverlay2D must bring back both enables and both matrices exactly as they were before
  // beginOverlay2D.
  EXPECT_EQ(f->glIsEnabled(GL_LIGHTING), GL_TRUE);
  EXPECT_EQ(f->glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
  EXPECT_EQ(restoredModelview, std::vector<GLdouble>(modelview, modelview + 16));
  EXPECT_EQ(restoredProjection, std::vector<GLdouble>(projection, projection + 16));
}

// Columns of the framebuffer that hold a lit pixel: first and one past the last.
std::pair<int, int> litColumns(const cv::Mat& mask) {
  cv::Mat columns;
  // Reducing every row with max leaves one row that is lit wherever any pixel in that column is
  // lit. findNonZero lists those columns left to right. An empty mask gives {0, 0}, a width of
  // zero.
  cv::reduce(mask, columns, 0, cv::REDUCE_MAX);
  std::vector<cv::Point> lit;
  cv::findNonZero(columns, lit);
  if (lit.empty())
    return {0, 0};
  return {lit.front().x, lit.back().x + 1};
}

TEST(Label3D, WritesHashAndIdInTheCurrentColourFromTheRasterPosition) {
  GLTestContext gl(128, 64);
  ASSERT_TRUE(gl.valid());
  std::vector<int> widths;
  for (int id : {7, 777}) {
    gl.clear();
    gl.functions()->glColor3d(0, 1, 0);
    // (-0.75 + 1) / 2 x 128 = 16 and (-0.5 + 1) / 2 x 64 = 16.
    drawLabel3D({-0.75, -0.5, 0}, id);  // window pixel (16, 16) under identity matrices
    const cv::Mat bgr = gl.readBack();
    const cv::Mat mask = litMask(gl);
    cv::Mat green;
    // An exact match on pure green; comparing it with the lit mask rejects any blended or
    // antialiased pixel.
    cv::inRange(bgr, cv::Scalar(0, 255, 0), cv::Scalar(0, 255, 0), green);
    EXPECT_GT(cv::countNonZero(mask), 0);
    EXPECT_EQ(cv::countNonZero(mask != green), 0) << "every lit pixel is in the current colour";
    EXPECT_EQ(cv::countNonZero(mask(cv::Rect(0, 0, 128, 15))), 0) << "nothing below the raster position";
    const auto [first, end] = litColumns(mask);
    EXPECT_GE(first, 15);
    widths.push_back(end - first);
  }
  // 777 has two more digits than 7, so its label must be more than 10 pixels wider.
  EXPECT_GT(widths[1], widths[0] + 10) << "two more digits";
}

// The canvas's grid seen from above through an orthographic camera with 40 pixels per unit,
// whole grid positions on pixel centres: world x = 0 on column 100, world z = 0 on row 100
// (z grows downwards). Additive blending shows any line hidden under another.
class CanvasGrid : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(gl.valid());
    QOpenGLFunctions_2_0* f = gl.functions();
    gl.clear();
    f->glMatrixMode(GL_PROJECTION);
    f->glLoadIdentity();
    // A 5-unit range over 200 pixels gives 40 pixels per unit. World 0 maps to (0 + 2.5125) / 5 x
    // 200 = 100.5, the centre of pixel 100. Near 1 and far 20 enclose an eye at distance 10.
    f->glOrtho(-2.5125, 2.4875, -2.5125, 2.4875, 1, 20);
    f->glMatrixMode(GL_MODELVIEW);
    f->glLoadIdentity();
    f->glEnable(GL_DEPTH_TEST);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_ONE, GL_ONE);
  }

  // Lines from -2 to 2 in steps of 0.2 give 21 positions each way. The tests expect 20 grey lines,
  // with the one at 0 in the axis colour instead.
  void drawCanvasGrid() { drawGrid(-2, 2, 0.2f, -2, 2, 0.2f, 0, {0.8, 0.8, 0.8}, 1); }

  // Colours of the runs of lit pixels along a column (rows bottom to top) or a row.
  std::vector<Pixel> runs(bool alongColumn, int index) {
    std::vector<Pixel> colours;
    Pixel previous{0, 0, 0};
    for (int i = 0; i < 200; ++i) {
      const Pixel p = alongColumn ? gl.rgb(index, i) : gl.rgb(i, index);
      // A colour is recorded only when it is not black and differs from the pixel before it, so
      // each one-pixel line yields one entry. Lines drawn over each other would add into a
      // different colour.
      if (p != Pixel{0, 0, 0} && p != previous)
        colours.push_back(p);
      previous = p;
    }
    return colours;
  }

  GLTestContext gl{200, 200};
};

TEST_F(CanvasGrid, SeenFromAboveHasTwentyGreyLinesEachWayAndTheAxesThroughZero) {
  // Looking down from y = 10 with up along -z. Grid lines are 8 pixels apart about pixel 100, so
  // index 104 lies midway between two lines.
  gluLookAt(0, 10, 0, 0, 0, 0, 0, 0, -1);
  drawCanvasGrid();
  const Pixel grey{204, 204, 204};
  struct Case {
    const char* name;
    bool alongColumn;
    int index;  // a line between two grid lines of the other direction
    Pixel axis;
  };
  for (const Case& c :
       {Case{"lines along x", true, 104, {255, 0, 0}}, Case{"lines along z", false, 104, {0, 0, 255}}}) {
    const std::vector<Pixel> found = runs(c.alongColumn, c.index);
    std::vector<Pixel> expected(20, grey);
    // The axis run is expected at index 10, the middle of the 21 positions.
    expected.insert(expected.begin() + 10, c.axis);
    EXPECT_EQ(found, expected) << c.name;
  }
}

TEST_F(CanvasGrid, SeenFromTheFrontShowsTheUprightGreenAxis) {
  gluLookAt(0, 0, 10, 0, 0, 0, 0, 1, 0);
  drawCanvasGrid();
  // Seen from the front, the grid plane is edge-on and the y axis is the only upright line: green
  // on column 100 at one unit above and below the centre, and nothing on column 101.
  EXPECT_EQ(gl.rgb(100, 140), (Pixel{0, 255, 0}));
  EXPECT_EQ(gl.rgb(100, 60), (Pixel{0, 255, 0}));
  EXPECT_EQ(gl.rgb(101, 140), (Pixel{0, 0, 0}));
}

TEST(Projection, MapsThroughTheCurrentMatricesAndViewport) {
  GLTestContext gl(200, 100);
  ASSERT_TRUE(gl.valid());
  QOpenGLFunctions_2_0* f = gl.functions();
  // A 199-pixel width makes the expected window x fractional: (1 + 2) / 4 x 199 = 149.25. The y
  // value is (0.5 + 1) / 2 x 100 = 75.
  f->glViewport(0, 0, 199, 100);
  f->glMatrixMode(GL_PROJECTION);
  f->glLoadIdentity();
  f->glOrtho(-2, 2, -1, 1, 1, 3);
  f->glMatrixMode(GL_MODELVIEW);
  f->glLoadIdentity();
  const OpenMesh::Vec3d window = projectPoint({1, 0.5, -2});
  EXPECT_NEAR(window[0], 149.25, 1e-9);
  EXPECT_NEAR(window[1], 75, 1e-9);
  // Eye-space z of -2 is midway between near 1 and far 3, so the normalised depth is 0 and the
  // window depth 0.5.
  EXPECT_NEAR(window[2], 0.5, 1e-9);
  EXPECT_NEAR((unprojectPoint({149.25, 75, 0.5}) - OpenMesh::Vec3d(1, 0.5, -2)).norm(), 0, 1e-9);

  gl.loadDefaultCamera();
  // Only x and y are checked here; 99.5 is the middle of the 199-pixel viewport set above.
  EXPECT_NEAR((projectPoint({0, 0, 0}) - OpenMesh::Vec3d(99.5, 50, projectPoint({0, 0, 0})[2])).norm(), 0, 1e-9);
  for (const OpenMesh::Vec3d& p : {OpenMesh::Vec3d(0.3, -0.2, 0.5), OpenMesh::Vec3d(-1, 0.4, -1.5)})
    EXPECT_NEAR((unprojectPoint(projectPoint(p)) - p).norm(), 0, 1e-5) << p;
}

TEST(Projection, GivesZeroWhereGluRefuses) {
  GLTestContext gl(64, 64);
  ASSERT_TRUE(gl.valid());
  gl.loadDefaultCamera();
  // A point on the eye plane has w = 0 after projection; gluProject fails and the helper returns
  // the zero vector.
  EXPECT_EQ(projectPoint({1, 1, 5}), OpenMesh::Vec3d(0, 0, 0)) << "a point on the eye plane";
  const GLdouble zero[16] = {};
  gl.functions()->glMatrixMode(GL_PROJECTION);
  // An all-zero projection matrix cannot be inverted, so unprojection fails as well.
  gl.functions()->glLoadMatrixd(zero);
  EXPECT_EQ(unprojectPoint({10, 10, 0.5}), OpenMesh::Vec3d(0, 0, 0)) << "a singular projection";
}

// Level 0 of the bound texture, 8-bit BGR, row 0 first.
cv::Mat boundTextureImage(QOpenGLFunctions_2_0* f) {
  GLint width = 0, height = 0;
  f->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  f->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  cv::Mat image(height, width, CV_8UC3);
  // Pack alignment 1 keeps GL from padding each row to 4 bytes, matching the unpadded rows of the
  // new cv::Mat. Pushing and popping the client pixel-store state leaves the caller's packing
  // unchanged.
  f->glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
  f->glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, image.data);
  f->glPopClientAttrib();
  return image;
}

TEST(PictureTexture, ThreePixelWidePictureKeepsItsColours) {
  GLTestContext gl(16, 16);
  ASSERT_TRUE(gl.valid());
  QOpenGLFunctions_2_0* f = gl.functions();
  const std::vector<cv::Scalar> rowColours{{10, 100, 200}, {60, 100, 160}, {110, 100, 120}, {160, 100, 80}};
  // Three BGR pixels make 9 bytes per row, which is not a multiple of 4. With unpack alignment 4,
  // uploading these rows unchanged would read each row shifted.
  cv::Mat picture(4, 3, CV_8UC3);
  for (int r = 0; r < picture.rows; ++r)
    picture.row(r).setTo(rowColours[r]);
  for (int alignment : {1, 4}) {
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    const int name = createPictureTexture(picture);
    ASSERT_GT(name, 0);
    GLint bound = 0, restoredAlignment = 0;
    f->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    f->glGetIntegerv(GL_UNPACK_ALIGNMENT, &restoredAlignment);
    EXPECT_EQ(bound, name);
    // The helper must leave the new texture bound and the caller's unpack alignment as it found
    // it.
    EXPECT_EQ(restoredAlignment, alignment);
    const cv::Mat texels = boundTextureImage(f);
    ASSERT_EQ(texels.rows, 4);
    for (int r = 0; r < texels.rows; ++r) {
      cv::Mat expected(texels.cols, 1, CV_8UC3, rowColours[r]);
      EXPECT_EQ(cv::norm(texels.row(r).reshape(3, texels.cols), expected, cv::NORM_INF), 0)
          << "row " << r << " with unpack alignment " << alignment;
    }
  }
}

TEST(PictureTexture, ConvertsGreyPicturesAndRefusesOthers) {
  GLTestContext gl(16, 16);
  ASSERT_TRUE(gl.valid());
  // A single-channel picture is uploaded with its grey level copied into all three channels.
  ASSERT_GT(createPictureTexture(cv::Mat(2, 2, CV_8UC1, cv::Scalar(77))), 0);
  const cv::Mat texels = boundTextureImage(gl.functions());
  EXPECT_EQ(cv::norm(texels, cv::Mat(2, 2, CV_8UC3, cv::Scalar(77, 77, 77)), cv::NORM_INF), 0);
  // An empty picture and a floating-point one are both refused with -1.
  EXPECT_EQ(createPictureTexture(cv::Mat()), -1);
  EXPECT_EQ(createPictureTexture(cv::Mat(2, 2, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5))), -1);
}

TEST(Material, AppliesToFrontAndBackFaces) {
  GLTestContext gl(16, 16);
  ASSERT_TRUE(gl.valid());
  GLMaterial material;
  materialPreset(material, 12);
  // Preset 12 is arbitrary. The loop below checks that front and back faces each receive exactly
  // the preset's diffuse, ambient, specular and shininess values.
  applyMaterial(material);
  for (GLenum face : {GL_FRONT, GL_BACK}) {
    struct Property {
      GLenum name;
      const float* expected;
    };
    for (const Property& p : {Property{GL_DIFFUSE, material.diffuse}, Property{GL_AMBIENT, material.ambient},
                              Property{GL_SPECULAR, material.specular}}) {
      GLfloat value[4] = {};
      gl.functions()->glGetMaterialfv(face, p.name, value);
      EXPECT_EQ(std::vector<float>(value, value + 4), std::vector<float>(p.expected, p.expected + 4));
    }
    GLfloat shininess = 0;
    gl.functions()->glGetMaterialfv(face, GL_SHININESS, &shininess);
    EXPECT_EQ(shininess, material.shininess);
  }
}

}  // namespace
