/*
 * Checks the ov::Orvane core through a fixture that gives each test a fresh core bound to a
 * FakeViewport, plus a private folder for picture and border files. The tests follow the core's
 * life cycle. A placeholder mesh exists at start, setPrimitiveType makes a new active mesh, and
 * commitActiveMesh moves it into the scene. loadImage builds the picture and its maps, while
 * reset, delete, copy and transform keep meshes, textures and constraints in step.
 * committedCylinder gives later tests a built scene mesh, and most checks read the core's public
 * fields straight after a call. Some tests install FailingMatAllocator or read
 * LargeMatrixAllocator counters to check memory behaviour.
 */
#include "orvane.h"

#include "ClutteredPhotograph.h"
#include "FailingMatAllocator.h"
#include "FakeViewport.h"
#include "LargeMatrixAllocator.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Vec3d = OpenMesh::Vec3d;

// A core with a test viewport, and a private folder for picture files.
class OrvaneTest : public ::testing::Test {
protected:
  // The fixture keeps the raw viewport pointer so tests can inspect the textures the core creates
  // and deletes through it.
  void SetUp() override {
    viewport = new FakeViewport();
    core = std::make_unique<ov::Orvane>(viewport);
    folder = makeTestFolder("orvane_core_");
  }
  // The core is destroyed first; then the folder goes, with every picture and border file the test
  // wrote into it.
  void TearDown() override {
    core.reset();
    fs::remove_all(folder);
  }

  // A 64 x 48 picture with a bright disc, written as PNG.
  std::string writePicture(const std::string& name) {
    // cv::Mat takes rows before columns, so this is 64 wide and 48 high; the disc of radius 12
    // about (32, 24) spans x 20 to 44 and y 12 to 36, wholly inside the picture.
    cv::Mat picture(48, 64, CV_8UC3, cv::Scalar(40, 60, 80));
    cv::circle(picture, {32, 24}, 12, cv::Scalar(220, 230, 240), cv::FILLED);
    const std::string path = (folder / name).string();
    cv::imwrite(path, picture);
    return path;
  }

  // Written in binary mode so the bytes reach the file exactly as given, with no newline
  // translation.
  std::string writeBytes(const std::string& name, const std::string& bytes) {
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A committed cylinder placed in front of the camera, with the two end rings built.
  OVMesh* committedCylinder() {
    // setPrimitiveType makes a new active mesh, so the pointer is read after it; the scale of 0.02
    // keeps the cylinder small in front of the camera.
    core->setPrimitiveType(PrimitiveCylinder);
    OVMesh* mesh = core->activeMesh;
    mesh->setTransform({0, 0, 0}, {0.02, 0.02, 0.02}, unitAxes(), true);
    // rebuildRings gives the end rings; the ring inserted at half the axis length with the first
    // ring's radius makes three rings, which later tests rely on.
    mesh->rebuildRings();
    mesh->insertRing(mesh->axisLength / 2, mesh->ringRadii[0]);
    mesh->buildSideFaces();
    mesh->visible = true;
    // Committing replaces core->activeMesh with a fresh mesh, so the returned pointer is the scene
    // mesh, not the active one.
    core->commitActiveMesh();
    return mesh;
  }

  // Shared with the core; tests read its texture records and use its project() as the reference
  // for window points.
  FakeViewport* viewport;
  std::unique_ptr<ov::Orvane> core;
  fs::path folder;
};

// Before any call the active mesh is a placeholder of type PrimitiveNone with no vertices, and the
// scene, constraints and picture are empty.
TEST_F(OrvaneTest, NewCoreHasAPlaceholderAndAnEmptyScene) {
  ASSERT_NE(core->activeMesh, nullptr);
  EXPECT_EQ(core->activeMesh->type, PrimitiveNone);
  EXPECT_EQ(core->activeMesh->n_vertices(), 0u);
  EXPECT_TRUE(core->meshes.empty());
  EXPECT_TRUE(core->constraints.empty());
  EXPECT_TRUE(core->picture.empty());
}

// Asking twice for the same type still gives a new mesh each time: a different object with a
// larger id, not yet visible.
TEST_F(OrvaneTest, SetPrimitiveTypeAlwaysMakesAFreshMesh) {
  OVMesh* first = core->setPrimitiveType(PrimitiveBox);
  const int firstId = first->id;
  OVMesh* second = core->setPrimitiveType(PrimitiveBox);
  EXPECT_EQ(core->activeMesh, second);
  EXPECT_EQ(second->type, PrimitiveBox);
  EXPECT_GT(second->id, firstId);
  EXPECT_FALSE(second->visible);
}

// Each out-of-range number returns nullptr and leaves the previous active mesh in place.
TEST_F(OrvaneTest, SetPrimitiveTypeRefusesNumbersOutsideTheFourTypes) {
  OVMesh* box = core->setPrimitiveType(PrimitiveBox);
  for (int type : {-1, 4, 7, 1000}) {
    EXPECT_EQ(core->setPrimitiveType(type), nullptr) << type;
    EXPECT_EQ(core->activeMesh, box) << type;
  }
  // A refused type leaves nothing that a commit could put in the scene.
  core->anchors = {OpenMesh::Vec2d(500, 380), OpenMesh::Vec2d(460, 400), OpenMesh::Vec2d(500, 480),
                   OpenMesh::Vec2d(540, 400)};
  // After the refused type, confirming the four anchors must not commit an empty mesh; stdout is
  // captured only to keep the run quiet, and every mesh that did reach the scene must have
  // vertices.
  core->setPrimitiveType(7);
  testing::internal::CaptureStdout();
  core->confirmAnchor(true);
  testing::internal::GetCapturedStdout();
  for (const OVMesh* mesh : core->meshes) EXPECT_GT(mesh->n_vertices(), 0u);
  // The placeholder is one of the four.
  EXPECT_EQ(core->setPrimitiveType(PrimitiveNone)->type, PrimitiveNone);
}

// The fresh active mesh inherits the committed mesh's type but starts invisible and with a larger
// id.
TEST_F(OrvaneTest, CommitMovesTheActiveMeshIntoTheSceneAndStartsAFreshOne) {
  OVMesh* cylinder = core->setPrimitiveType(PrimitiveCylinder);
  cylinder->visible = true;
  OVMesh* fresh = core->commitActiveMesh();
  ASSERT_EQ(core->meshes.size(), 1u);
  EXPECT_EQ(core->meshes[0], cylinder);
  EXPECT_EQ(core->activeMesh, fresh);
  EXPECT_NE(fresh, cylinder);
  EXPECT_EQ(fresh->type, PrimitiveCylinder);
  EXPECT_FALSE(fresh->visible);
  EXPECT_GT(fresh->id, cylinder->id);
}

// The second argument false is the flag that decides whether meshes are kept, as
// AFailedLoadCanKeepTheMeshes shows with true.
TEST_F(OrvaneTest, LoadImageReadsThePictureAndItsBackground) {
  const std::string path = writePicture("disc.png");
  ASSERT_TRUE(core->loadImage(path, false));
  EXPECT_EQ(core->picture.size(), cv::Size(64, 48));
  EXPECT_EQ(core->picture.type(), CV_8UC3);
  EXPECT_EQ(core->picturePath, path);
  EXPECT_EQ(core->labelMap.size(), core->picture.size());
  EXPECT_TRUE(core->labelsValid);
  // The background is a copy, not a second view of the picture's pixels.
  ASSERT_EQ(core->backgroundPicture.size(), core->picture.size());
  // Different data pointers with a zero largest difference prove a deep copy of equal pixels.
  EXPECT_NE(core->backgroundPicture.data, core->picture.data);
  EXPECT_EQ(cv::norm(core->backgroundPicture, core->picture, cv::NORM_INF), 0);
}

// Pictures of this size have maps large enough for their buffers to be reused from load to load.
std::vector<cv::Mat> mapsOf(const ov::Orvane& core) {
  // Clones, so a snapshot owns its pixels and cannot be changed when the next load reuses the
  // core's buffers.
  return {core.picture.clone(), core.labelMap.clone(), core.distanceMap.clone(), core.nearestLabelMap.clone(),
          core.backgroundPicture.clone()};
}

// Sizes and types are asserted first because cv::norm raises an error on mismatched matrices.
void expectSameMaps(const std::vector<cv::Mat>& actual, const std::vector<cv::Mat>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i].size(), expected[i].size()) << "map " << i;
    ASSERT_EQ(actual[i].type(), expected[i].type()) << "map " << i;
    EXPECT_EQ(cv::norm(actual[i], expected[i], cv::NORM_INF), 0) << "map " << i;
  }
}

// Loading first, then second, then first again must reproduce the first maps exactly, so a reused
// buffer carries nothing from the picture loaded before it.
TEST_F(OrvaneTest, ALoadGivesTheSameMapsWhateverWasLoadedBefore) {
  const std::string first = (folder / "first.png").string(), second = (folder / "second.png").string();
  ASSERT_TRUE(cv::imwrite(first, clutteredPhotograph({1400, 1000}, 3, 5)));
  ASSERT_TRUE(cv::imwrite(second, clutteredPhotograph({1400, 1000}, 3, 6)));
  ASSERT_TRUE(core->loadImage(first, false));
  const std::vector<cv::Mat> alone = mapsOf(*core);
  ASSERT_TRUE(core->loadImage(second, false));
  const std::vector<cv::Mat> secondMaps = mapsOf(*core);
  ASSERT_TRUE(core->loadImage(first, false));
  expectSameMaps(mapsOf(*core), alone);
  // And the other way round, after a picture of another size.
  ASSERT_TRUE(core->loadImage(writePicture("small.png"), false));
  ASSERT_TRUE(core->loadImage(second, false));
  expectSameMaps(mapsOf(*core), secondMaps);
}

// Copying a cv::Mat shares its buffer, so held points at the core's own pixels while snapshot is a
// deep clone of them.
TEST_F(OrvaneTest, CopiesHandedOutKeepTheirPixelsThroughTheNextLoad) {
  const std::string first = (folder / "first.png").string(), second = (folder / "second.png").string();
  ASSERT_TRUE(cv::imwrite(first, clutteredPhotograph({1400, 1000}, 3, 5)));
  ASSERT_TRUE(cv::imwrite(second, clutteredPhotograph({1400, 1000}, 3, 6)));
  ASSERT_TRUE(core->loadImage(first, false));
  // The getters' copies share the core's pixels, so the next load must not reuse their buffers.
  const std::vector<cv::Mat> held = {core->getPicture(), core->getLabelMap(), core->distanceMap,
                                     core->nearestLabelMap, core->getBackground()};
  const std::vector<cv::Mat> snapshot = mapsOf(*core);
  ASSERT_TRUE(core->loadImage(second, false));
  // If the next load had written into the held buffers, held would now differ from snapshot.
  expectSameMaps(held, snapshot);
  // The new label map lives in a different buffer from the one a caller still holds.
  EXPECT_NE(core->labelMap.data, held[1].data);
}

// The maps of a picture are cleared fresh pages only once: an open of the next picture of that
// size (its load, then the labelled edges the edge window's Ok asks for) takes the buffers the
// last one left.
TEST_F(OrvaneTest, AnotherPictureOfTheSameSizeTakesNoFreshLargeBuffer) {
  // The allocator's counters are read after the first open; an unchanged freshBuffers after the
  // second open means every large buffer came from those kept.
  const ov::LargeMatrixAllocator& allocator = ov::LargeMatrixAllocator::instance();
  // Each open is a load from an already decoded picture followed by labelled Canny edges with
  // threshold 30, the same two steps for both pictures.
  const auto open = [this](const char* name, const cv::Mat& picture) {
    const double threshold = 30;
    return core->loadImage((folder / name).string(), picture, false) &&
           core->computeBorder(BorderCannyLabelled, &threshold);
  };
  // Two different cluttered photographs of the same 1400 x 1000 size, so their maps have the same
  // sizes.
  const cv::Mat first = clutteredPhotograph({1400, 1000}, 3, 5), second = clutteredPhotograph({1400, 1000}, 3, 6);
  ASSERT_TRUE(open("first.png", first));
  const std::size_t fresh = allocator.freshBuffers();
  ASSERT_TRUE(open("second.png", second));
  EXPECT_EQ(allocator.freshBuffers(), fresh);
  EXPECT_GT(allocator.keptBuffers(), 0u);
}

// With no border file beside the picture the edges come from labelled Canny; saveBorder writes
// one, and the next load of the same path reads its edges from it.
TEST_F(OrvaneTest, LoadImageTakesTheEdgesFromABorderFileWhenThereIsOne) {
  const std::string path = writePicture("disc.png");
  ASSERT_TRUE(core->loadImage(path, false));
  EXPECT_EQ(core->borderSource, BorderCannyLabelled);
  ASSERT_TRUE(core->saveBorder());
  ASSERT_TRUE(core->loadImage(path, false));
  EXPECT_EQ(core->borderSource, BorderFromFile);
  EXPECT_TRUE(core->labelsValid);
}

// The border file is named after the picture's stem, disc, so loadImage finds it; stderr is
// captured to keep the reported problem out of the run's output.
TEST_F(OrvaneTest, ABorderFileWhosePointsAllLieOutsideThePictureGivesWayToCanny) {
  const std::string path = writePicture("disc.png");
  // Two curves whose points all lie outside the 64 x 48 picture.
  writeBytes("disc.ovborder", "2\n2\n1\n-1 5 64 5 \n3 48 \n");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(core->loadImage(path, false));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(core->borderSource, BorderCannyLabelled);
  EXPECT_TRUE(core->labelsValid);
  EXPECT_GT(cv::countNonZero(core->labelMap), 0);
  // The load still succeeds on Canny edges but records why the file was set aside.
  EXPECT_NE(core->borderFileProblem, "");

  // With the file gone the next load clears borderFileProblem, so the field describes only the
  // latest load.
  fs::remove(folder / "disc.ovborder");
  ASSERT_TRUE(core->loadImage(path, false));
  EXPECT_EQ(core->borderFileProblem, "");
}

// The maps of a load are far larger than the picture: when they cannot be allocated the load fails
// as a picture that could not be read does, instead of leaving a picture without edge maps.
TEST_F(OrvaneTest, ALoadWhoseMapsCannotBeMadeFailsAndLeavesNoPicture) {
  // Both values of the keep flag are tried, each starting from a successful load and one committed
  // cylinder.
  const std::string good = writePicture("good.png");
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    ASSERT_TRUE(core->loadImage(good, false));
    OVMesh* mesh = committedCylinder();
    // The picture is decoded outside the limit so that only the load's own allocations meet the
    // failing allocator.
    const cv::Mat decoded = core->readPicture(good);
    ASSERT_FALSE(decoded.empty());
    std::string problem;
    {
      // The 64 x 48 picture's 9216 bytes can be had, its 32-bit maps of 12288 bytes not.
      FailingMatAllocator outOfMemory(10000);
      // The allocator's scope ends right after this load, so the recovery load below runs with
      // normal memory.
      EXPECT_FALSE(core->loadImage(good, decoded, keep, &problem));
    }
    EXPECT_EQ(problem, "There is not enough memory to find its edges.");
    EXPECT_TRUE(core->picture.empty());
    EXPECT_TRUE(core->labelMap.empty());
    EXPECT_TRUE(core->distanceMap.empty());
    EXPECT_TRUE(core->backgroundPicture.empty());
    EXPECT_FALSE(core->labelsValid);
    // With keep true the cylinder survives the failed load; with false the scene is emptied just
    // as a successful load would empty it.
    EXPECT_EQ(core->meshes, keep ? std::vector<OVMesh*>{mesh} : std::vector<OVMesh*>{});
    // And the next load goes through.
    EXPECT_TRUE(core->loadImage(good, decoded, false, &problem));
    EXPECT_FALSE(core->labelMap.empty());
  }
}

// A picture that cannot be read fails the load, but with keep true the committed mesh stays in the
// scene.
TEST_F(OrvaneTest, AFailedLoadCanKeepTheMeshes) {
  OVMesh* kept = committedCylinder();
  EXPECT_FALSE(core->loadImage((folder / "missing.png").string(), true));
  ASSERT_EQ(core->meshes.size(), 1u);
  EXPECT_EQ(core->meshes[0], kept);
}

TEST_F(OrvaneTest, ResetReleasesTexturesOfDroppedMeshesOnly) {
  OVMesh* mesh = committedCylinder();
  core->meshTextures[mesh->id] = cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  mesh->textureId = viewport->createTexture(core->meshTextures[mesh->id]);
  // A constraint may name the same mesh twice; reset clears it either way.
  core->constraints.push_back({Parallelism, {mesh, mesh}, {}});

  // Keeping the meshes keeps their textures too, so no GL texture is deleted, yet constraints are
  // dropped and the active mesh goes back to a placeholder.
  core->resetScene(true);
  EXPECT_EQ(core->meshes.size(), 1u);
  EXPECT_EQ(core->meshTextures.size(), 1u);
  EXPECT_TRUE(core->constraints.empty());
  EXPECT_TRUE(viewport->deletedTextures.empty());
  EXPECT_EQ(core->activeMesh->type, PrimitiveNone);

  const int texture = mesh->textureId;
  // Dropping the meshes deletes exactly the one texture the dropped mesh had.
  core->resetScene(false);
  EXPECT_TRUE(core->meshes.empty());
  EXPECT_TRUE(core->meshTextures.empty());
  EXPECT_EQ(viewport->deletedTextures, std::vector<int>{texture});
}

// b appears in the first and third constraints; both must go, while the other two keep their order
// and the endpoint indices {0, 1}.
TEST_F(OrvaneTest, DeleteRemovesTheMeshItsTextureAndItsConstraints) {
  OVMesh* a = committedCylinder();
  OVMesh* b = committedCylinder();
  OVMesh* c = committedCylinder();
  core->meshTextures[b->id] = cv::Mat(4, 4, CV_8UC3);
  b->textureId = viewport->createTexture(core->meshTextures[b->id]);
  core->constraints.push_back({Parallelism, {a, b}, {}});
  core->constraints.push_back({Orthogonality, {a, c}, {}});
  core->constraints.push_back({CoplanarAxes, {c, b}, {}});
  core->constraints.push_back({ColinearAxisEndpoints, {c, a}, {0, 1}});
  const int bId = b->id, texture = b->textureId;

  core->deleteMesh(b);
  EXPECT_EQ(core->meshes, (std::vector<OVMesh*>{a, c}));
  EXPECT_EQ(core->meshTextures.count(bId), 0u);
  EXPECT_EQ(viewport->deletedTextures, std::vector<int>{texture});
  ASSERT_EQ(core->constraints.size(), 2u);
  EXPECT_EQ(core->constraints[0].type, Orthogonality);
  EXPECT_EQ(core->constraints[1].type, ColinearAxisEndpoints);
  EXPECT_EQ(core->constraints[1].endpoints, (std::vector<int>{0, 1}));
}

// A mesh outside the scene, the active mesh and nullptr are each ignored; the active mesh is not
// removed or reset.
TEST_F(OrvaneTest, DeletingAMeshThatIsNotInTheSceneDoesNothing) {
  OVMesh* inScene = committedCylinder();
  OVMesh* active = core->activeMesh;
  OVMesh outside(PrimitiveBox);
  core->deleteMesh(&outside);
  core->deleteMesh(active);
  core->deleteMesh(nullptr);
  EXPECT_EQ(core->meshes, std::vector<OVMesh*>{inScene});
  EXPECT_EQ(core->activeMesh, active);
  EXPECT_EQ(active->type, PrimitiveCylinder);
}

// The copy goes to the end of the scene with a new id, the same vertex count, visible, and with no
// texture entry since the source has none.
TEST_F(OrvaneTest, CopyOfAnUntexturedMeshHasNoTexture) {
  OVMesh* source = committedCylinder();
  OVMesh* copy = core->copyMesh(source);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(core->meshes.back(), copy);
  EXPECT_NE(copy->id, source->id);
  EXPECT_EQ(copy->textureId, -1);
  EXPECT_EQ(core->meshTextures.count(copy->id), 0u);
  EXPECT_TRUE(copy->visible);
  EXPECT_EQ(copy->n_vertices(), source->n_vertices());
}

// The copy gets its own texture entry and its own GL texture; blacking out its pixels leaves the
// source's (10, 20, 30) intact, so the pixel buffers are separate.
TEST_F(OrvaneTest, CopyOfATexturedMeshOwnsItsTexture) {
  OVMesh* source = committedCylinder();
  core->meshTextures[source->id] = cv::Mat(4, 4, CV_8UC3, cv::Scalar(10, 20, 30));
  source->textureId = viewport->createTexture(core->meshTextures[source->id]);
  OVMesh* copy = core->copyMesh(source);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(core->meshTextures.count(copy->id), 1u);
  EXPECT_NE(copy->textureId, -1);
  EXPECT_NE(copy->textureId, source->textureId);
  EXPECT_EQ(viewport->textures.count(copy->textureId), 1u);
  core->meshTextures[copy->id].setTo(cv::Scalar(0, 0, 0));
  EXPECT_EQ(core->meshTextures[source->id].at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
}

// A copy made in two steps leaves the scene alone until it is added, with the picture its texture
// source clones and the GL texture its caller made; one given up is only dropped.
TEST_F(OrvaneTest, APreparedCopyJoinsTheSceneOnlyWhenAdded) {
  OVMesh* source = committedCylinder();
  core->meshTextures[source->id] = cv::Mat(4, 4, CV_8UC3, cv::Scalar(10, 20, 30));
  source->textureId = viewport->createTexture(core->meshTextures[source->id]);
  const size_t texturesBefore = viewport->textures.size();

  // A prepared copy is dropped simply by overwriting it; the scene and texture map stay as they
  // were.
  ov::Orvane::MeshCopy dropped = core->prepareCopy(source);
  ASSERT_NE(dropped.mesh, nullptr);
  dropped = {};
  ov::Orvane::MeshCopy copy = core->prepareCopy(source);
  ASSERT_NE(copy.mesh, nullptr);
  ASSERT_TRUE(copy.texture.has_value());
  EXPECT_EQ(core->meshes, std::vector<OVMesh*>{source});
  EXPECT_EQ(core->meshTextures.size(), 1u);
  EXPECT_EQ(viewport->textures.size(), texturesBefore) << "no GL texture is made by the core";

  // texturePicture gives pixels equal to the source texture but in a different buffer.
  const cv::Mat picture = ov::Orvane::texturePicture(*copy.texture);
  EXPECT_NE(picture.data, core->meshTextures[source->id].data);
  EXPECT_EQ(cv::norm(picture, core->meshTextures[source->id], cv::NORM_INF), 0.0);
  // addCopy stores the given picture by sharing its buffer and takes the caller's texture id 77 as
  // is.
  OVMesh* added = core->addCopy(std::move(copy), picture, 77);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(core->meshes, (std::vector<OVMesh*>{source, added}));
  EXPECT_EQ(added->textureId, 77);
  EXPECT_EQ(core->meshTextures[added->id].data, picture.data);

  OVMesh* bare = committedCylinder();
  ov::Orvane::MeshCopy untextured = core->prepareCopy(bare);
  EXPECT_FALSE(untextured.texture.has_value());
  OVMesh* plain = core->addCopy(std::move(untextured), cv::Mat(), -1);
  EXPECT_EQ(plain->textureId, -1);
  EXPECT_EQ(core->meshTextures.count(plain->id), 0u);
  OVMesh placeholder(PrimitiveNone);
  // A placeholder source yields a copy that addCopy refuses, so the scene ends with four meshes:
  // source, added, bare and plain.
  EXPECT_EQ(core->addCopy(core->prepareCopy(&placeholder), picture, 5), nullptr);
  EXPECT_EQ(core->meshes.size(), 4u);
}

// Copying the placeholder or nullptr returns nullptr and adds nothing to the scene.
TEST_F(OrvaneTest, CopyOfAPlaceholderOrAnEmptyMeshIsRefused) {
  OVMesh* placeholder = core->activeMesh;
  EXPECT_EQ(core->copyMesh(placeholder), nullptr);
  EXPECT_EQ(core->copyMesh(nullptr), nullptr);
  EXPECT_TRUE(core->meshes.empty());
}

// Translations add, so +1, +2, +3 followed by -1, -2, -3 returns to the start.
TEST_F(OrvaneTest, TransformMeshAccumulatesTheIncrements) {
  OVMesh* mesh = committedCylinder();
  const Vec3d translation = mesh->translation;
  const Vec3d scale = mesh->scale;
  const std::vector<double> params = mesh->ringParams;

  core->transformMesh(mesh, {1, 2, 3}, {1, 1, 1}, unitAxes());
  core->transformMesh(mesh, {-1, -2, -3}, {1, 1, 1}, unitAxes());
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(mesh->translation[k], translation[k]);

  // Scales multiply: 1.05 twice gives 1.1025, and the ring parameters scale by the same factor.
  core->transformMesh(mesh, {0, 0, 0}, {1.05, 1.05, 1.05}, unitAxes());
  core->transformMesh(mesh, {0, 0, 0}, {1.05, 1.05, 1.05}, unitAxes());
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(mesh->scale[k], scale[k] * 1.1025, 1e-15);
  ASSERT_EQ(mesh->ringParams.size(), params.size());
  for (size_t i = 0; i < params.size(); ++i) EXPECT_NEAR(mesh->ringParams[i], params[i] * 1.1025, 1e-12);

  // The rotation increment multiplies on the left of the stored rotation, here unitAxes, so the
  // result must equal quarter times unitAxes.
  const Matrix33 quarter = rotationFromAxis({0, 0, 1}, 0, 1);
  core->transformMesh(mesh, {0, 0, 0}, {1, 1, 1}, quarter);
  const Matrix33 expected = multiplyMatrix33(quarter, unitAxes());
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mesh->rotation(r, c), expected(r, c), 1e-15);
}

// The vertices are moved first and transformMesh gets the same offset; ring centres, radii, axis
// length and anchors must then match what the moved vertices give.
TEST_F(OrvaneTest, TransformMeshRederivesRingsAxisAndAnchorsFromTheVertices) {
  OVMesh* mesh = committedCylinder();
  // The tools write the moved vertices first; transformMesh then brings the rest in step.
  const OVMeshBase::Point offset(0.1f, -0.2f, 0.05f);
  for (auto v : mesh->vertices()) mesh->point(v) += offset;
  core->transformMesh(mesh, {0.1, -0.2, 0.05}, {1, 1, 1}, unitAxes());

  // Tolerances allow for the float vertex coordinates; the axis length is the distance from ring
  // 0's centre to ring 2's.
  ASSERT_EQ(mesh->ringCentres.size(), 3u);
  for (int ring = 0; ring < 3; ++ring) {
    const Vec3d fromVertices = mesh->ringCentre(ring);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mesh->ringCentres[ring][k], fromVertices[k], 1e-6);
    EXPECT_NEAR(mesh->ringRadii[ring], mesh->ringRadius(ring), 1e-9);
  }
  const Vec3d axis = mesh->ringCentre(2) - mesh->ringCentre(0);
  EXPECT_NEAR(mesh->axisLength, axis.norm(), 1e-9);
  for (int i = 0; i < 4; ++i) {
    const Vec3d window = viewport->project(mesh->anchorVertex(i));
    EXPECT_NEAR(mesh->anchors[i][0], window[0], 1e-9);
    EXPECT_NEAR(mesh->anchors[i][1], window[1], 1e-9);
  }
}

// On the right instead, Rz times Rx would send x to y, giving a first column of (0, 1, 0) instead
// of the expected (0, 0, 1).
TEST_F(OrvaneTest, TransformMeshTurnsTheStoredRotationByTheIncrementOnTheLeft) {
  OVMesh* mesh = committedCylinder();
  // A quarter turn about z, then the increment, a quarter turn about x.
  mesh->rotation = rotationFromAxis({0, 0, 1}, 0, 1);
  core->transformMesh(mesh, {0, 0, 0}, {1, 1, 1}, rotationFromAxis({1, 0, 0}, 0, 1));
  // The x axis goes to y and then to z; y to -x, which stays; z to z and then to -y.
  const double expected[3][3] = {{0, -1, 0}, {0, 0, -1}, {1, 0, 0}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mesh->rotation(r, c), expected[r][c], 1e-15) << r << "," << c;
}

// Three window points below the projected top centre bend the axis; resweepAxis then adds one ring
// for each sample after the straightRings straight ones.
TEST_F(OrvaneTest, TransformMeshProjectsTheMovedBendAndAnchorsAgain) {
  OVMesh* mesh = committedCylinder();
  const Vec3d top = viewport->project(mesh->ringCentres.back());
  mesh->bendPath = {{top[0] + 12, top[1] + 20}, {top[0] + 30, top[1] + 36}, {top[0] + 52, top[1] + 45}};
  core->resweepAxis(mesh, true);
  const size_t s = mesh->straightRings;
  ASSERT_EQ(mesh->ringCentres.size(), s + 3);
  const std::vector<Vec3d> centres = mesh->ringCentres;
  Vec3d anchors[4];
  for (int i = 0; i < 4; ++i) anchors[i] = mesh->anchorVertex(i);

  // The tool moves every vertex; the bend samples and the anchors are then the window points of the moved
  // ring centres and anchor vertices.
  const Vec3d move(0.25, -0.5, 0.75);
  for (auto v : mesh->vertices()) mesh->point(v) += OVMeshBase::Point(move);
  // After the move each bend sample must sit at the window point of its moved ring centre, and
  // each anchor at that of its moved anchor vertex.
  core->transformMesh(mesh, move, {1, 1, 1}, unitAxes());
  for (size_t k = 0; k < 3; ++k) {
    const Vec3d window = viewport->project(centres[s + k] + move);
    EXPECT_NEAR(mesh->bendPath[k][0], window[0], 1e-3) << "sample " << k;
    EXPECT_NEAR(mesh->bendPath[k][1], window[1], 1e-3) << "sample " << k;
  }
  for (int i = 0; i < 4; ++i) {
    const Vec3d window = viewport->project(anchors[i] + move);
    EXPECT_NEAR(mesh->anchors[i][0], window[0], 1e-3) << "anchor " << i;
    EXPECT_NEAR(mesh->anchors[i][1], window[1], 1e-3) << "anchor " << i;
  }
}

// A tool previews a turn or scale about a pivot on the vertices; the commit must record the same
// placement: the placed centroid c + t goes where the preview took it, pivot + L (c + t - pivot).
TEST_F(OrvaneTest, TransformMeshAboutAPivotRecordsWhereThePreviewPutTheMesh) {
  // The increment is (I - sR) d, with d the pivot minus the placed centroid; for the first case Rz
  // d is (0, 1, 0), so the increment is (1, -1, 0).
  const Matrix33 quarterAboutZ = rotationFromAxis({0, 0, 1}, 0, 1);  // (x, y, z) -> (-y, x, z)
  struct Case {
    const char* name;
    Vec3d pivotFromCentroid;  // pivot - (c + t)
    double scale;
    Matrix33 rotation;
    Vec3d translationIncrement;  // worked out by hand
  };
  const Case cases[] = {
      {"quarter turn about a pivot one unit along x", {1, 0, 0}, 1.0, quarterAboutZ, {1, -1, 0}},
      {"quarter turn about the centroid itself", {0, 0, 0}, 1.0, quarterAboutZ, {0, 0, 0}},
      {"double size about a pivot one unit along x", {1, 0, 0}, 2.0, unitAxes(), {-1, 0, 0}},
      {"half size about a pivot below", {0, -0.5, 0.25}, 0.5, unitAxes(), {0, -0.25, 0.125}},
      {"turn and scale at once", {0, 1, 0}, 2.0, quarterAboutZ, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OVMesh* mesh = committedCylinder();
    // A non-zero starting translation makes sure the increment is added to it rather than
    // replacing it.
    mesh->setTransform({0.1, -0.2, 0.3}, mesh->scale, mesh->rotation, true);
    const Vec3d pivot = mesh->centroid + mesh->translation + c.pivotFromCentroid;
    const Vec3d translation = mesh->translation;
    const Vec3d scale = mesh->scale;
    // The preview a tool writes: every vertex v to pivot + s R (v - pivot).
    for (auto v : mesh->vertices()) {
      const Vec3d p(mesh->point(v));
      mesh->set_point(v, OVMeshBase::Point(pivot + c.scale * (c.rotation * (p - pivot))));
    }
    core->transformMeshAbout(mesh, pivot, c.scale, c.rotation);

    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(mesh->translation[k], translation[k] + c.translationIncrement[k], 1e-12);
      EXPECT_NEAR(mesh->scale[k], scale[k] * c.scale, 1e-15);
    }
    // The recorded transform reproduces the previewed template vertices.
    OVMesh replaced(*mesh);
    replaced.setTransform(mesh->translation, mesh->scale, mesh->rotation, false);
    for (const OVMesh::TemplateRecord& record : mesh->templateRecords) {
      const OVMesh::VertexHandle v(record.index);
      EXPECT_LT((replaced.point(v) - mesh->point(v)).norm(), 1e-5f) << "vertex " << record.index;
    }
    // Each case deletes its own cylinder so that the cases do not pile up in the scene.
    core->deleteMesh(mesh);
  }
}

// A box that never had its rings built takes the translation increment directly, and no ring
// centres are made for it.
TEST_F(OrvaneTest, TransformMeshOfANeverSolvedMeshStaysInRange) {
  OVMesh* fresh = core->setPrimitiveType(PrimitiveBox);
  core->transformMesh(fresh, {0.5, 0, 0}, {2, 2, 2}, unitAxes());
  EXPECT_DOUBLE_EQ(fresh->translation[0], 0.5);
  EXPECT_TRUE(fresh->ringCentres.empty());
}

}  // namespace
