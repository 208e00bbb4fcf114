#include "orvane.h"

#include "FakeViewport.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

namespace {

namespace fs = std::filesystem;
using Vec2f = OpenMesh::Vec2f;
using Vec3d = OpenMesh::Vec3d;

constexpr int kCols = 400, kRows = 300;

// A core under the test camera (a 1000 x 800 canvas, the picture centred, so picture pixel (x, y)
// is window pixel (x + 300, y + 250)) with a random 400 x 300 picture loaded from a file.
class TextureTest : public ::testing::Test {
protected:
  void SetUp() override {
    viewport = new FakeViewport();
    viewport->setPictureSize(kCols, kRows);
    core = std::make_unique<ov::Orvane>(viewport);
    photo = cv::Mat(kRows, kCols, CV_8UC3);
    cv::randu(photo, 0, 256);
    folder = makeTestFolder("orvane_texture_");
    const std::string path = (folder / "photo.png").string();
    ASSERT_TRUE(cv::imwrite(path, photo));
    ASSERT_TRUE(core->loadImage(path, false));
  }
  void TearDown() override {
    core.reset();
    fs::remove_all(folder);
  }

  // The cylinder template centred on `centre`, about 110 pixels wide and 95 high, upright, with
  // three rings and its outline for the test camera, committed to the scene.
  OVMesh* placedCylinder(const Vec3d& centre = Vec3d(0, 0, 0)) {
    OVMesh* mesh = core->setPrimitiveType(PrimitiveCylinder);
    mesh->setTransform(centre - mesh->centroid, {0.015, 0.015, 0.015}, unitAxes(), true);
    mesh->rebuildRings();
    mesh->insertRing(mesh->axisLength / 2, mesh->ringRadii[0]);
    mesh->buildSideFaces();
    mesh->computeSilhouette(viewport);
    mesh->visible = true;
    core->commitActiveMesh();
    return mesh;
  }

  // Every corner of both caps' faces takes the projection of its column's vertex at the given ring.
  void expectCapsShow(OVMesh& mesh, int nearRing) {
    const int last = static_cast<int>(mesh.columns[0].size()) - 1;
    std::map<int, int> columnOf;
    for (size_t j = 0; j < mesh.columns.size(); ++j)
      for (int ring : {0, last}) columnOf[mesh.columns[j][ring]] = static_cast<int>(j);
    int capCorners = 0;
    for (const OpenMesh::FaceHandle face : mesh.faces()) {
      bool onCap = true;
      for (const OpenMesh::VertexHandle v : mesh.fv_range(face)) onCap = onCap && columnOf.count(v.idx());
      if (!onCap) continue;
      for (const OpenMesh::HalfedgeHandle h : mesh.fh_range(face)) {
        const int column = columnOf[mesh.to_vertex_handle(h).idx()];
        EXPECT_EQ(mesh.texcoord2D(h), coordinateOf(position(mesh, mesh.columns[column][nearRing])));
        ++capCorners;
      }
    }
    EXPECT_GT(capCorners, 2 * 3 * 20);  // the two 24-gon caps, fanned into 22 triangles each
  }

  // The texture coordinate the picture pixel under a world point has.
  Vec2f coordinateOf(const Vec3d& world) {
    const cv::Point pixel = viewport->projectToImage(world, nullptr);
    return Vec2f(static_cast<float>(pixel.x / double(kCols)), static_cast<float>(1.0 - pixel.y / double(kRows)));
  }
  Vec3d position(const OVMesh& mesh, int vertex) { return Vec3d(mesh.point(OpenMesh::VertexHandle(vertex))); }

  FakeViewport* viewport = nullptr;
  std::unique_ptr<ov::Orvane> core;
  cv::Mat photo;
  fs::path folder;
};

// A mesh of one triangle whose corners lie under the given picture pixels.
std::unique_ptr<OVMesh> triangleOver(FakeViewport& viewport, const std::vector<cv::Point>& pixels) {
  auto mesh = std::make_unique<OVMesh>(PrimitiveNone);
  mesh->type = PrimitiveSphere;
  std::vector<OpenMesh::VertexHandle> corners;
  for (const cv::Point& p : pixels) {
    const Vec3d world = viewport.unproject({p.x + 300.5, p.y + 250.5, 0.5});
    corners.push_back(mesh->add_vertex(OVMesh::Point(world[0], world[1], world[2])));
  }
  mesh->add_face(corners);
  return mesh;
}

TEST_F(TextureTest, CoordinateOfAPixelIsXOverWidthAndOneMinusYOverHeight) {
  const struct {
    cv::Point pixel;  // rows counted from the bottom
    Vec2f coordinate;
  } cases[] = {{{100, 60}, {0.25f, 0.8f}},
               {{0, 0}, {0.0f, 1.0f}},
               {{399, 299}, {0.9975f, 1.0f / 300}},
               {{-40, 330}, {-0.1f, -0.1f}}};  // outside the picture: outside [0, 1]
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pixel);
    const auto mesh = triangleOver(*viewport, {c.pixel, c.pixel + cv::Point(20, 0), c.pixel + cv::Point(0, 20)});
    core->calculateTextureCoordinate(mesh.get());
    ASSERT_TRUE(mesh->has_halfedge_texcoords2D());
    const OpenMesh::FaceHandle face(0);
    for (const OpenMesh::HalfedgeHandle h : mesh->fh_range(face)) {
      if (mesh->to_vertex_handle(h).idx() != 0) continue;
      EXPECT_NEAR(mesh->texcoord2D(h)[0], c.coordinate[0], 1e-6);
      EXPECT_NEAR(mesh->texcoord2D(h)[1], c.coordinate[1], 1e-6);
    }
  }
}

TEST_F(TextureTest, EveryHalfedgeOfASphereTakesItsVertexsProjection) {
  OVMesh* sphere = core->setPrimitiveType(PrimitiveSphere);
  sphere->setTransform(-sphere->centroid, {0.02, 0.02, 0.02}, unitAxes(), true);
  core->calculateTextureCoordinate(sphere);
  for (const OpenMesh::FaceHandle face : sphere->faces())
    for (const OpenMesh::HalfedgeHandle h : sphere->fh_range(face))
      EXPECT_EQ(sphere->texcoord2D(h), coordinateOf(position(*sphere, sphere->to_vertex_handle(h).idx())));
}

TEST_F(TextureTest, PlaceholderGetsCoordinatesAndNothingElse) {
  OVMesh* placeholder = core->activeMesh;
  core->calculateTextureCoordinate(placeholder);
  EXPECT_TRUE(placeholder->has_halfedge_texcoords2D());
  EXPECT_FALSE(placeholder->has_vertex_texcoords2D());
}

// Which cap the depth buffer shows decides which cap's picture both caps take; equal counts give
// the last ring.
TEST_F(TextureTest, BothCapsShowTheNearCap) {
  OVMesh* mesh = placedCylinder();
  const int last = static_cast<int>(mesh->columns[0].size()) - 1;
  const struct {
    const char* visible;  // which window rows the depth buffer shows in front of everything
    int nearRing;
  } cases[] = {{"lower half", 0}, {"upper half", last}, {"all", last}, {"none", last}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.visible);
    viewport->depthBuffer = cv::Mat(800, 1000, CV_32FC1, cv::Scalar(0.0f));
    const std::string visible = c.visible;
    if (visible == "lower half") viewport->depthBuffer.rowRange(0, 400).setTo(1.0f);
    if (visible == "upper half") viewport->depthBuffer.rowRange(400, 800).setTo(1.0f);
    if (visible == "all") viewport->depthBuffer.setTo(1.0f);
    core->calculateTextureCoordinate(mesh);
    expectCapsShow(*mesh, c.nearRing);
  }
}

// The depth pass shows a cap's vertices, moved a little toward the axis, at about their own depth:
// a cap counts as seen where the depth buffer lies less than 0.01 in front of them. The buffer here
// holds each cap's depths moved by an offset (the nearest where two fall on one pixel).
TEST_F(TextureTest, ACapIsSeenWithinAHundredthOfItsDepth) {
  OVMesh* mesh = placedCylinder();
  const int last = static_cast<int>(mesh->columns[0].size()) - 1;
  const struct {
    double firstOffset, lastOffset;  // added to the depths of ring 0's and the last ring's points
    int nearRing;
  } cases[] = {{0.0, -0.02, 0}, {-0.005, -0.02, 0}, {-0.02, -0.005, last}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstOffset << ", " << c.lastOffset);
    cv::Mat buffer(800, 1000, CV_32FC1, cv::Scalar(2.0f));
    for (const int ring : {0, last})
      for (const std::vector<int>& column : mesh->columns) {
        const Vec3d inside = position(*mesh, column[ring]) * 0.9 + mesh->ringCentres[ring] * 0.1;
        const Vec3d window = viewport->project(inside);
        float& depth = buffer.at<float>(static_cast<int>(window[1]), static_cast<int>(window[0]));
        depth = std::min(depth, static_cast<float>(window[2] + (ring == 0 ? c.firstOffset : c.lastOffset)));
      }
    buffer.setTo(0.0f, buffer == 2.0f);  // everything else hides the mesh
    viewport->depthBuffer = buffer;
    core->calculateTextureCoordinate(mesh);
    expectCapsShow(*mesh, c.nearRing);
  }
}

// The hidden half of every ring shows the picture of the visible half: each corner of a side face
// takes the projection of a vertex of its ring that lies in front of the ring's centre, and the
// column nearest the viewer keeps its own.
TEST_F(TextureTest, RingFacesTakeTheirPictureFromTheFrontOfTheRing) {
  OVMesh* mesh = placedCylinder();
  core->calculateTextureCoordinate(mesh);
  const int rings = static_cast<int>(mesh->columns[0].size());
  std::map<int, int> ringOf;
  for (const std::vector<int>& column : mesh->columns)
    for (int r = 0; r < rings; ++r) ringOf[column[r]] = r;
  for (const OpenMesh::FaceHandle face : mesh->faces()) {
    std::set<int> faceRings;
    for (const OpenMesh::VertexHandle v : mesh->fv_range(face)) faceRings.insert(ringOf[v.idx()]);
    if (faceRings.size() < 2) continue;  // a cap face
    for (const OpenMesh::HalfedgeHandle h : mesh->fh_range(face)) {
      const int ring = ringOf[mesh->to_vertex_handle(h).idx()];
      const double centreDepth = viewport->project(mesh->ringCentres[ring])[2];
      bool fromTheFront = false;
      for (const std::vector<int>& column : mesh->columns) {
        const Vec3d p = position(*mesh, column[ring]);
        if (viewport->project(p)[2] < centreDepth && coordinateOf(p) == mesh->texcoord2D(h)) fromTheFront = true;
      }
      EXPECT_TRUE(fromTheFront) << "face " << face.idx();
    }
  }
  // Column 6 of the template faces the camera (+z): its side corners keep their own projection.
  const int front = mesh->columns[6][1];
  for (const OpenMesh::HalfedgeHandle h : mesh->vih_range(OpenMesh::VertexHandle(front)))
    if (!mesh->is_boundary(h)) {
      EXPECT_EQ(mesh->texcoord2D(h), coordinateOf(position(*mesh, front)));
    }
}

// Without an outline the sides are taken opposite each other (columns 0 and n / 2) from the first
// ring on.
TEST_F(TextureTest, RingsWithoutAnOutlineStartFromOppositeColumns) {
  OVMesh* outlined = placedCylinder();
  OVMesh* bare = core->copyMesh(outlined);
  ASSERT_NE(bare, nullptr);
  const int rings = static_cast<int>(outlined->columns[0].size());
  for (int side = 0; side < 2; ++side) {
    outlined->silhouette[side].clear();
    for (int r = 0; r < rings; ++r) outlined->silhouette[side].push_back(outlined->columns[side * 12][r]);
    bare->silhouette[side].clear();
  }
  core->calculateTextureCoordinate(outlined);
  core->calculateTextureCoordinate(bare);
  for (const OpenMesh::HalfedgeHandle h : outlined->halfedges())
    EXPECT_EQ(bare->texcoord2D(h), outlined->texcoord2D(h)) << "halfedge " << h.idx();
}

TEST_F(TextureTest, WithoutExtrapolationTheTextureIsACopyOfThePicture) {
  OVMesh* mesh = placedCylinder();
  core->textureExtrapolation = false;
  core->updateTexture(mesh);
  ASSERT_EQ(core->meshTextures.count(mesh->id), 1u);
  const cv::Mat& texture = core->meshTextures[mesh->id];
  EXPECT_EQ(cv::norm(texture, photo, cv::NORM_INF), 0);
  EXPECT_NE(texture.data, core->picture.data);
  ASSERT_EQ(viewport->textures.count(mesh->textureId), 1u);
  EXPECT_EQ(cv::norm(viewport->textures[mesh->textureId], photo, cv::NORM_INF), 0);
  EXPECT_TRUE(mesh->has_halfedge_texcoords2D());
}

// With extrapolation the texture picture is the mesh's matted picture, made from the mesh's faces
// as the view shows them; that picture is what the GL texture is made of.
TEST_F(TextureTest, WithExtrapolationTheTextureIsTheMattedPicture) {
  OVMesh* mesh = placedCylinder();
  core->extrapolationLength = 0;
  const cv::Mat matted = core->mattedTextureImage(mesh);
  ASSERT_GT(cv::norm(matted, photo, cv::NORM_INF), 0);
  core->updateTexture(mesh);
  ASSERT_EQ(core->meshTextures.count(mesh->id), 1u);
  EXPECT_EQ(cv::norm(core->meshTextures[mesh->id], matted, cv::NORM_INF), 0);
  ASSERT_EQ(viewport->textures.count(mesh->textureId), 1u);
  EXPECT_EQ(cv::norm(viewport->textures[mesh->textureId], matted, cv::NORM_INF), 0);
}

TEST_F(TextureTest, TexturingAgainReplacesThePictureAndDeletesTheOldTexture) {
  OVMesh* mesh = placedCylinder();
  core->textureExtrapolation = false;
  core->updateTexture(mesh);
  const int first = mesh->textureId;
  EXPECT_TRUE(viewport->deletedTextures.empty());
  core->picture.setTo(cv::Scalar(7, 8, 9));
  core->updateTexture(mesh);
  EXPECT_EQ(viewport->deletedTextures, std::vector<int>{first});
  EXPECT_NE(mesh->textureId, first);
  EXPECT_EQ(viewport->textures.size(), 1u);
  ASSERT_EQ(core->meshTextures.size(), 1u);
  EXPECT_EQ(core->meshTextures[mesh->id].at<cv::Vec3b>(0, 0), cv::Vec3b(7, 8, 9));
}

TEST_F(TextureTest, WithoutAPictureNothingIsTextured) {
  OVMesh* mesh = placedCylinder();
  core->picture.release();
  core->updateTexture(mesh);
  EXPECT_EQ(mesh->textureId, -1);
  EXPECT_TRUE(core->meshTextures.empty());
  EXPECT_TRUE(viewport->textures.empty());
}

// The matted region is the mask's bounding box grown by the band (extrapolationLength) and 5 pixels:
// inside it the texture holds the foreground colours (black where alpha is 0), outside it the
// photograph. With no band the trimap is the mask itself, which shows the picture.
TEST_F(TextureTest, TheMattedRegionIsTheMaskGrownByTheBandAndFivePixels) {
  OVMesh* mesh = placedCylinder();
  const cv::Rect box = cv::boundingRect(mesh->renderMask(kCols, kRows, viewport));
  ASSERT_GT(box.width, 50);
  const int row = box.y + box.height / 2, column = box.x + box.width / 2;
  for (const int band : {0, 4}) {
    SCOPED_TRACE(band);
    core->extrapolationLength = band;
    const cv::Mat texture = core->mattedTextureImage(mesh);
    const int reach = band + 5;
    if (band == 0) {
      EXPECT_EQ(texture.at<cv::Vec3b>(row, column), photo.at<cv::Vec3b>(row, column));
    }
    EXPECT_EQ(texture.at<cv::Vec3b>(row, box.x - reach), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(texture.at<cv::Vec3b>(row, box.x - reach - 1), photo.at<cv::Vec3b>(row, box.x - reach - 1));
    EXPECT_EQ(texture.at<cv::Vec3b>(box.y - reach, column), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(texture.at<cv::Vec3b>(box.y - reach - 1, column), photo.at<cv::Vec3b>(box.y - reach - 1, column));
    // br() is one past the box.
    EXPECT_EQ(texture.at<cv::Vec3b>(row, box.br().x - 1 + reach), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(texture.at<cv::Vec3b>(row, box.br().x + reach), photo.at<cv::Vec3b>(row, box.br().x + reach));
  }
}

// A picture in which the object lies exactly where the mesh covers it: the matted band keeps the
// object's colour on the mesh (where texture coordinates point), the photograph away from it.
TEST_F(TextureTest, MattedBandKeepsTheObjectsColourOnTheMesh) {
  OVMesh* mesh = placedCylinder();
  const cv::Mat mask = mesh->renderMask(kCols, kRows, viewport);
  cv::Mat picture(kRows, kCols, CV_8UC3, cv::Scalar(200, 180, 40));
  picture.setTo(cv::Scalar(30, 60, 220), mask);
  core->picture = picture;
  const cv::Mat texture = core->mattedTextureImage(mesh);
  cv::Mat inner;
  cv::erode(mask, inner, cv::Mat(), cv::Point(-1, -1), 5);
  const cv::Mat band = mask & ~inner;
  ASSERT_GT(cv::countNonZero(band), 200);
  const cv::Vec3b object(30, 60, 220);
  int worst = 0;
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kCols; ++x)
      if (band.at<uchar>(y, x))
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(texture.at<cv::Vec3b>(y, x)[c] - object[c]));
  EXPECT_LE(worst, 10);
  EXPECT_EQ(texture.at<cv::Vec3b>(5, 5), picture.at<cv::Vec3b>(5, 5));
}

TEST_F(TextureTest, MeshOutsideThePictureIsTexturedWithThePhotograph) {
  OVMesh* outside = placedCylinder(Vec3d(3, 0, 0));
  ASSERT_EQ(cv::countNonZero(outside->renderMask(kCols, kRows, viewport)), 0);
  EXPECT_EQ(cv::norm(core->mattedTextureImage(outside), photo, cv::NORM_INF), 0);
  // Across the picture's edge the region is clamped to the picture.
  OVMesh* acrossTheEdge = placedCylinder(Vec3d(0.6, 0, 0));
  const cv::Mat texture = core->mattedTextureImage(acrossTheEdge);
  EXPECT_EQ(texture.size(), photo.size());
  EXPECT_EQ(texture.at<cv::Vec3b>(150, 10), photo.at<cv::Vec3b>(150, 10));
}

// A hand-swept outline overshoots the object by a few pixels. The matte gives the overshoot ring an
// alpha near 0, whose foreground colour the matting leaves undetermined; the texture shows the
// object's colour there, not black, nor the background's: a flat grey object of 117 over a
// background of mean 116 brightening from left to right, and an orange object over a flat blue.
TEST_F(TextureTest, AnOutlineOvershootingTheObjectShowsTheObjectsColour) {
  OVMesh* mesh = placedCylinder();
  const cv::Mat mask = mesh->renderMask(kCols, kRows, viewport);
  const struct {
    cv::Scalar object, background;
    double slope;  // of the background, levels per column
    int overshoot;
  } cases[] = {{cv::Scalar::all(117), cv::Scalar::all(116), 0.25, 2},
               {cv::Scalar::all(117), cv::Scalar::all(116), 0.25, 3},
               {cv::Scalar::all(117), cv::Scalar::all(116), 0.25, 5},
               {{40, 140, 230}, {190, 110, 30}, 0, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.object << " over " << c.background << ", " << c.overshoot << " px");
    cv::Mat picture(kRows, kCols, CV_8UC3);
    for (int x = 0; x < kCols; ++x) picture.col(x).setTo(c.background + cv::Scalar::all(c.slope * (x - kCols / 2)));
    cv::Mat object;
    cv::erode(mask, object, cv::Mat(), cv::Point(-1, -1), c.overshoot);
    picture.setTo(c.object, object);
    core->picture = picture;
    const cv::Mat texture = core->mattedTextureImage(mesh);
    const cv::Mat ring = mask & ~object;
    ASSERT_GT(cv::countNonZero(ring), 1000);
    cv::Mat difference;
    cv::absdiff(texture, c.object, difference);
    EXPECT_LE(cv::norm(difference, cv::NORM_INF, ring), 3);
    EXPECT_EQ(cv::norm(difference, cv::NORM_INF, object), 0) << "the object keeps its own colour";
  }
}

TEST_F(TextureTest, ResnapTexturesATexturedMeshAgainUnlessTold) {
  OVMesh* mesh = placedCylinder();
  core->textureExtrapolation = false;
  core->resnap(mesh, false);
  EXPECT_EQ(mesh->textureId, -1) << "an untextured mesh stays untextured";
  core->updateTexture(mesh);
  const int first = mesh->textureId;
  core->resnap(mesh, true);
  EXPECT_EQ(mesh->textureId, first);
  EXPECT_TRUE(viewport->deletedTextures.empty());
  core->resnap(mesh, false);
  EXPECT_NE(mesh->textureId, first);
  EXPECT_EQ(viewport->deletedTextures, std::vector<int>{first});
}



// Wood of a grey: dark grain lines every 5 pixels, wavy and leaning, over fine noise; mean `grey`.
cv::Mat grainedWood(int grey) {
  cv::Mat wood(kRows, kCols, CV_64FC1);
  cv::RNG noise(28);
  const double angle = 0.3, period = 5;
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kCols; ++x) {
      const double u = x * std::cos(angle) + y * std::sin(angle), v = y * std::cos(angle) - x * std::sin(angle);
      const double grain = u + 6 * std::sin(v / 37.0) + 2.5 * std::sin(v / 9.0 + u / 53.0);
      const double fromLine = std::fmod(grain, period) - period / 2;
      wood.at<double>(y, x) = -80 * std::exp(-fromLine * fromLine) + noise.gaussian(8);
    }
  wood += grey - cv::mean(wood)[0];
  cv::Mat grey8, colour;
  wood.convertTo(grey8, CV_8U);
  cv::cvtColor(grey8, colour, cv::COLOR_GRAY2BGR);
  return colour;
}

// A real photograph (the baboon's fur) in grey, its contrast raised by half, of mean `grey`.
cv::Mat furOfGrey(int grey) {
  cv::Mat fur = cv::imread(std::string(ORVANE_TEST_DATA_DIR) + "/photos/baboon.jpg", cv::IMREAD_GRAYSCALE);
  if (fur.empty()) return fur;
  fur = fur(cv::Rect(0, 0, kCols, kRows)).clone();
  fur.convertTo(fur, CV_8U, 1.5, grey - 1.5 * cv::mean(fur)[0]);
  cv::Mat colour;
  cv::cvtColor(fur, colour, cv::COLOR_GRAY2BGR);
  return colour;
}

// A flat grey object of 117 over a textured background of the same mean grey, the outline 3 or 5
// pixels beyond the object: the matte's alpha in the overshoot lies near the colour estimate's
// bound, where the estimate drifts toward black. Inside the mask no texture pixel is darker than
// both the object and the photograph there by more than 40, and of the overshoot ring, where the
// photograph is not darker than 40, at most 5 % is.
TEST_F(TextureTest, AnOutlineOvershootingTexturedBackgroundShowsNoDarkRim) {
  OVMesh* mesh = placedCylinder();
  const cv::Mat mask = mesh->renderMask(kCols, kRows, viewport);
  const int object = 117;
  const struct {
    const char* name;
    cv::Mat background;
  } backgrounds[] = {{"grained wood", grainedWood(object)}, {"photographed fur", furOfGrey(object)}};
  for (const auto& b : backgrounds) {
    ASSERT_FALSE(b.background.empty()) << b.name;
    for (const int overshoot : {3, 5}) {
      SCOPED_TRACE(testing::Message() << b.name << ", " << overshoot << " px");
      cv::Mat picture = b.background.clone(), inner;
      cv::erode(mask, inner, cv::Mat(), cv::Point(-1, -1), overshoot);
      picture.setTo(cv::Scalar::all(object), inner);
      core->picture = picture;
      cv::Mat texture, photograph;
      cv::cvtColor(core->mattedTextureImage(mesh), texture, cv::COLOR_BGR2GRAY);
      cv::cvtColor(picture, photograph, cv::COLOR_BGR2GRAY);

      // Saturated at 255, which is no darker than anything.
      const cv::Mat lifted = texture + 40;
      EXPECT_EQ(cv::countNonZero((lifted < object) & (lifted < photograph) & mask), 0);

      const cv::Mat ring = mask & ~inner & (photograph >= 40);
      ASSERT_GT(cv::countNonZero(ring), 1500);
      const double darkShare = cv::countNonZero(ring & (texture < 40)) / static_cast<double>(cv::countNonZero(ring));
      EXPECT_LE(darkShare, 0.05);
    }
  }
}

}  // namespace
