// GCC 12 takes the deliberately uninitialised default of OpenMesh's vectors, pushed into the
// texture coordinate property, for a maybe-uninitialised use.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "MeshRenderer.h"

#include "GLHelpers.h"
#include "GLTestContext.h"
#include "OVMesh.h"

#include <QOpenGLFunctions_2_0>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using Pixel = std::array<int, 3>;
constexpr Pixel black{0, 0, 0};

// Maps each channel from 0..1 to 0..255 with rounding, so 0.5 becomes lround(127.5) = 128.
Pixel bytes(const GLColour& colour) {
  return {static_cast<int>(std::lround(colour[0] * 255)), static_cast<int>(std::lround(colour[1] * 255)),
          static_cast<int>(std::lround(colour[2] * 255))};
}

// The picking colour of an id: red + 256 green + 65536 blue.
std::array<unsigned char, 3> idColour(int id) {
  // Returns the channels in red, green, blue order; id 300 gives {44, 1, 0}.
  return {static_cast<unsigned char>(id & 255), static_cast<unsigned char>((id >> 8) & 255),
          static_cast<unsigned char>((id >> 16) & 255)};
}

// A window pixel, rounded from a projected point.
cv::Point pixelOf(const OpenMesh::Vec3d& world) {
  const OpenMesh::Vec3d window = projectPoint(world);
  // Each coordinate is floored, so a projection at (99.7, 100.2) lands on pixel (99, 100).
  return {static_cast<int>(std::floor(window[0])), static_cast<int>(std::floor(window[1]))};
}

// Meshes drawn in a 200 by 200 framebuffer with the canvas's default camera (eye (0, 0, 5),
// fovY 25, about 90 pixels per unit at the origin) and its two lights.
class MeshScene : public ::testing::Test {
protected:
  // Depth testing is turned on so that lines behind the drawn faces are hidden, which
  // OutlineBehindTheMeshIsHidden relies on.
  void SetUp() override {
    ASSERT_TRUE(gl.valid());
    f = gl.functions();
    gl.clear();
    gl.loadDefaultCamera();
    setupSceneLights();
    f->glEnable(GL_DEPTH_TEST);
  }

  // The cylinder template scaled to radius 0.41 and height 0.70, its axis on the y axis centred
  // on the origin, with the side lines an outline computation would pick (columns 0 and 11, at
  // 10 and 175 degrees from +x towards the viewer) and the axis of its two template rings.
  static std::unique_ptr<OVMesh> placedCylinder() {
    auto mesh = std::make_unique<OVMesh>(PrimitiveCylinder);
    // Moving by minus the centroid centres the template on the origin before it is scaled by 0.02.
    mesh->setTransform(-mesh->centroid, {0.02, 0.02, 0.02}, unitAxes(), true);
    mesh->visible = true;
    mesh->silhouette = {mesh->columns[0], mesh->columns[11]};
    const OpenMesh::Vec3d bottom = mesh->ringCentre(0), top = mesh->ringCentre(1);
    mesh->ringCentres = {bottom, top};
    // The axis runs from the bottom ring centre to the top one: axisLength is the distance between
    // them and axisDir is that difference normalised.
    mesh->axisLength = (top - bottom).norm();
    mesh->axisDir = (top - bottom) / mesh->axisLength;
    return mesh;
  }

  static std::unique_ptr<OVMesh> placedSphere(const OpenMesh::Vec3d& centre, double radius) {
    auto mesh = std::make_unique<OVMesh>(PrimitiveSphere);
    // The scale factor is radius / 10, so a radius of 0.3 scales the template by 0.03.
    mesh->setTransform(centre - mesh->centroid, {radius / 10, radius / 10, radius / 10}, unitAxes(), true);
    mesh->visible = true;
    return mesh;
  }

  // Just outside the cylinder: right of its side line through column 0, and below the front of
  // its bottom ring (vertex 5, at 85 degrees).
  cv::Point besideSide(const OVMesh& cylinder) {
    const int column = 0;
    // Takes the midpoint of column 0's first and last vertices, which sits halfway up the side
    // line, then moves 2 pixels to the right.
    const cv::Point p = pixelOf((vertexPosition(cylinder, cylinder.columns[column].front()) +
                                 vertexPosition(cylinder, cylinder.columns[column].back())) *
                                0.5);
    return {p.x + 2, p.y};
  }
  cv::Point belowRing(const OVMesh& cylinder) {
    const cv::Point p = pixelOf(vertexPosition(cylinder, 5));
    // Window y grows upwards, so subtracting 2 moves the probe 2 pixels below vertex 5.
    return {p.x, p.y - 2};
  }

  int countPixels(const Pixel& colour) {
    cv::Mat matches;
    // readBack gives BGR while Pixel is RGB, so the channels are swapped before the exact-match
    // inRange.
    const cv::Scalar bgr(colour[2], colour[1], colour[0]);
    cv::inRange(gl.readBack(), bgr, bgr, matches);
    return cv::countNonZero(matches);
  }
  // Every pixel that is not black counts as lit; a cleared 200 x 200 frame gives 40000 - 40000 =
  // 0.
  int countLit() { return gl.width * gl.height - countPixels(black); }

  GLTestContext gl{200, 200};
  QOpenGLFunctions_2_0* f = nullptr;
};

TEST_F(MeshScene, FacesAndOutlineFollowTheViewAndTheSelection) {
  struct Case {
    const char* name;
    bool drawFaces;
    bool selected;
    bool facesShown;
    bool outlineShown;
  };
  // Faces appear only in the full view. The outline appears in the edge view, and in the full view
  // only when the mesh is selected.
  const std::vector<Case> cases{
      {"edge view, unselected", false, false, false, true},
      {"edge view, selected", false, true, false, true},
      {"full view, unselected", true, false, true, false},
      {"full view, selected", true, true, true, true},
  };
  const auto cylinder = placedCylinder();
  for (const Case& c : cases) {
    gl.clear();
    RenderSettings settings;
    settings.drawFaces = c.drawFaces;
    settings.drawEdges = !c.drawFaces;
    drawMesh(settings, cylinder.get(), c.selected);
    const cv::Point side = besideSide(*cylinder), ring = belowRing(*cylinder);
    // The cylinder is centred on the origin, which the default camera looks at directly, so the
    // centre pixel (100, 100) falls on its faces.
    EXPECT_EQ(gl.rgb(100, 100) != black, c.facesShown) << c.name;
    const GLColour& ringColour = c.selected ? settings.ringColourSelected : settings.ringColour;
    const GLColour& sideColour = c.selected ? settings.sideColourSelected : settings.sideColour;
    EXPECT_EQ(gl.rgb(ring.x, ring.y), c.outlineShown ? bytes(ringColour) : black) << c.name;
    EXPECT_EQ(gl.rgb(side.x, side.y), c.outlineShown ? bytes(sideColour) : black) << c.name;
  }
}

TEST_F(MeshScene, OutlineBehindTheMeshIsHidden) {
  const auto cylinder = placedCylinder();
  // Only column 17, on the far side, is given as a side line, so depth testing should hide all of
  // it behind the front faces.
  cylinder->silhouette = {cylinder->columns[17], {}};  // at 265 degrees: the back of the mesh
  RenderSettings settings;
  drawMesh(settings, cylinder.get(), false);
  const cv::Point back = pixelOf(
      (vertexPosition(*cylinder, cylinder->columns[17].front()) + vertexPosition(*cylinder, cylinder->columns[17].back())) *
      0.5);
  EXPECT_EQ(gl.rgb(back.x, back.y), black);
  EXPECT_EQ(countPixels(bytes(settings.sideColour)), 0);
}

TEST_F(MeshScene, TextureNeedsHalfedgeTextureCoordinates) {
  RenderSettings settings;
  settings.drawFaces = true;
  settings.drawEdges = false;
  const auto cylinder = placedCylinder();
  drawMesh(settings, cylinder.get(), false);
  const Pixel withMaterial = gl.rgb(100, 100);
  ASSERT_NE(withMaterial, black);

  // A BGR scalar of (0, 0, 255) is pure red, so a textured face reads {255, 0, 0}.
  const int red = createPictureTexture(cv::Mat(4, 4, CV_8UC3, cv::Scalar(0, 0, 255)));
  ASSERT_GT(red, 0);
  cylinder->textureId = red;
  gl.clear();
  drawMesh(settings, cylinder.get(), false);
  EXPECT_EQ(gl.rgb(100, 100), withMaterial) << "a texture name without coordinates";

  cylinder->request_halfedge_texcoords2D();
  // Every halfedge gets coordinates (0.5, 0.5), so every fragment samples the same red texel.
  for (OpenMesh::HalfedgeHandle h : cylinder->halfedges())
    cylinder->set_texcoord2D(h, {0.5f, 0.5f});
  gl.clear();
  drawMesh(settings, cylinder.get(), false);
  EXPECT_EQ(gl.rgb(100, 100), (Pixel{255, 0, 0})) << "textured";
  // After drawing, GL_TEXTURE_2D must be off so that later untextured drawing is not tinted.
  EXPECT_EQ(f->glIsEnabled(GL_TEXTURE_2D), GL_FALSE);

  settings.drawFaces = false;
  settings.drawEdges = true;
  gl.clear();
  drawMesh(settings, cylinder.get(), false);
  EXPECT_EQ(gl.rgb(100, 100), black) << "the edge view shows no texture";
}

TEST_F(MeshScene, IdentifierColoursAreExactWhateverTheLighting) {
  const auto cylinder = placedCylinder();
  // Smooth shading, a material and the scene's lights are all active to show that the id pass
  // ignores them and still writes {44, 1, 0} exactly.
  f->glShadeModel(GL_SMOOTH);
  RenderSettings settings;
  applyMaterial(settings.materialSelected);
  drawMeshIdColors(cylinder.get(), idColour(300));
  EXPECT_EQ(gl.rgb(100, 100), (Pixel{44, 1, 0}));
  EXPECT_GT(countPixels({44, 1, 0}), 2000);
  // When the matching count equals the lit count, no pixel was blended, shaded or antialiased into
  // another colour.
  EXPECT_EQ(countPixels({44, 1, 0}), countLit()) << "every drawn pixel has the colour";
  EXPECT_EQ(f->glIsEnabled(GL_LIGHTING), GL_TRUE) << "lighting is restored";
}

TEST_F(MeshScene, MeshesThatAreNotShownDrawNothing) {
  struct Case {
    const char* name;
    std::unique_ptr<OVMesh> mesh;
  };
  std::vector<Case> cases;
  // The three cases are a null pointer, a visible PrimitiveNone placeholder and an invisible
  // cylinder; none of the three drawing calls may touch a pixel.
  cases.push_back({"no mesh", nullptr});
  cases.push_back({"placeholder", std::make_unique<OVMesh>(PrimitiveNone)});
  cases.back().mesh->visible = true;
  cases.push_back({"invisible cylinder", placedCylinder()});
  cases.back().mesh->visible = false;
  for (const Case& c : cases) {
    RenderSettings settings;
    settings.drawFaces = true;
    gl.clear();
    drawMesh(settings, c.mesh.get(), true);
    drawMeshAxis(c.mesh.get(), 0);
    drawMeshIdColors(c.mesh.get(), idColour(300));
    EXPECT_EQ(countLit(), 0) << c.name;
  }
}

TEST_F(MeshScene, AxisIsDrawnInTheConstraintColourOverTheMesh) {
  const auto cylinder = placedCylinder();
  RenderSettings settings;
  settings.drawFaces = true;
  // Highlight indexes 0 to 5 each select their entry in constraintColours().
  for (int highlight = 0; highlight < 6; ++highlight) {
    gl.clear();
    drawMesh(settings, cylinder.get(), false);
    drawMeshAxis(cylinder.get(), highlight);
    // The point (0, 0.25, 0) lies on the y axis within the cylinder's half height of 0.35, so the
    // axis line is drawn over the faces there.
    const cv::Point onAxis = pixelOf({0, 0.25, 0});
    EXPECT_EQ(gl.rgb(onAxis.x, onAxis.y), bytes(constraintColours()[highlight])) << highlight;
    EXPECT_GT(countPixels({255, 255, 255}), 20) << "the label";
  }
}

TEST_F(MeshScene, AxisWithoutHighlightIsOnlyTheLabel) {
  const auto cylinder = placedCylinder();
  // Indexes -1 and 6 fall outside 0..5, so no axis colour is drawn and the white label alone must
  // account for every lit pixel.
  for (int highlight : {-1, 6}) {
    gl.clear();
    drawMeshAxis(cylinder.get(), highlight);
    const int white = countPixels({255, 255, 255});
    EXPECT_GT(white, 20) << highlight;
    EXPECT_EQ(countLit(), white) << highlight;
    const cv::Point middle = pixelOf({0, 0, 0});
    cv::Mat lit;
    cv::inRange(gl.readBack(), cv::Scalar(255, 255, 255), cv::Scalar(255, 255, 255), lit);
    std::vector<cv::Point> pixels;
    cv::findNonZero(lit, pixels);
    // The bounding box of the white pixels has to start no more than a pixel before the projected
    // axis middle.
    const cv::Rect extent = cv::boundingRect(pixels);
    EXPECT_GE(extent.x, middle.x - 1) << "the label starts at the axis middle";
    EXPECT_GE(extent.y, middle.y - 1);
  }
}

TEST_F(MeshScene, SphereHasNeitherAxisNorLabel) {
  const auto sphere = placedSphere({0, 0, 0}, 0.3);
  // The axis fields are set as a cylinder would have them, yet a sphere still draws no axis and no
  // label.
  sphere->ringCentres = {{0, -0.3, 0}};
  sphere->axisDir = {0, 1, 0};
  sphere->axisLength = 0.6;
  drawMeshAxis(sphere.get(), 0);
  EXPECT_EQ(countLit(), 0);
}

TEST_F(MeshScene, SphereOutlineIsItsSilhouetteCircle) {
  const OpenMesh::Vec3d centre(0.3, 0.2, 0);
  const auto sphere = placedSphere(centre, 0.3);
  RenderSettings settings;
  drawMesh(settings, sphere.get(), true);

  const cv::Point c = pixelOf(centre);
  // The projected radius is the window x distance from the centre to a point 0.3 further along x.
  const double radius = projectPoint(centre + OpenMesh::Vec3d(0.3, 0, 0))[0] - projectPoint(centre)[0];
  const Pixel side = bytes(settings.sideColourSelected);
  std::vector<int> outline;
  for (int x = 0; x < gl.width; ++x)
    if (gl.rgb(x, c.y) == side)
      outline.push_back(x);
  ASSERT_FALSE(outline.empty());
  // Each outline edge is expected radius + 3 pixels from the centre, give or take 3 pixels.
  EXPECT_NEAR(c.x - outline.front(), radius + 3, 3) << "left edge of the circle";
  EXPECT_NEAR(outline.back() - c.x, radius + 3, 3) << "right edge of the circle";
  EXPECT_EQ(gl.rgb(c.x, c.y), black) << "the wireframe inside is hidden";
  EXPECT_EQ(countPixels(bytes(settings.ringColourSelected)), 0) << "a sphere has no rings";
}

TEST_F(MeshScene, SphereWithoutItsPolesGetsNoOutline) {
  auto mesh = std::make_unique<OVMesh>(PrimitiveBox);
  mesh->setTransform(-mesh->centroid, {0.01, 0.01, 0.01}, unitAxes(), true);
  // A box relabelled as a sphere with its columns cleared lacks what the sphere outline needs, so
  // the selected draw lights nothing.
  mesh->type = PrimitiveSphere;
  mesh->columns.clear();
  mesh->visible = true;
  drawMesh(RenderSettings(), mesh.get(), true);
  EXPECT_EQ(countLit(), 0);
}

}  // namespace
