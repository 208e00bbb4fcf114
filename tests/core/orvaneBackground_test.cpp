#include "orvane.h"

#include "FakeViewport.h"
#include "MaskChanges.h"
#include "MirrorTiled.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using Vec3d = OpenMesh::Vec3d;

cv::Mat photograph() {
  return cv::imread(std::string(ORVANE_TEST_DATA_DIR) + "/photos/coffee.png", cv::IMREAD_COLOR);
}

// The photograph mirror-tiled to twice its width and height.
cv::Mat tiledPhotograph() {
  const cv::Mat picture = photograph();
  return mirrorTiled(picture, picture.size() * 2);
}

std::string written(const cv::Mat& picture, const std::string& name) {
  const std::string path = testing::TempDir() + "orvaneBackground_" + name + ".png";
  EXPECT_TRUE(cv::imwrite(path, picture));
  return path;
}

// A flat rectangle facing the camera: two triangles, of type box so that it counts as a mesh.
OVMesh* panel(ov::Orvane& core, double left, double bottom, double right, double top) {
  auto* mesh = new OVMesh(PrimitiveNone);
  mesh->type = PrimitiveBox;
  const auto a = mesh->add_vertex(OVMesh::Point(left, bottom, 0)), b = mesh->add_vertex(OVMesh::Point(right, bottom, 0)),
             c = mesh->add_vertex(OVMesh::Point(right, top, 0)), d = mesh->add_vertex(OVMesh::Point(left, top, 0));
  mesh->add_face(a, b, c);
  mesh->add_face(a, c, d);
  mesh->visible = true;
  core.meshes.push_back(mesh);
  return mesh;
}

// Waits for the fill to end and collects it: how it ended.
ov::BackgroundFillOutcome waitForFill(ov::Orvane& core) {
  for (int i = 0; i < 24000 && !core.backgroundFillEnded(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return core.collectBackgroundFill();
}

class BackgroundFill : public ::testing::Test {
protected:
  void load(const cv::Mat& picture, const std::string& name) {
    view->setPictureSize(picture.cols, picture.rows);
    ASSERT_TRUE(core->loadImage(written(picture, name), false));
  }
  cv::Mat maskOf(OVMesh* mesh) { return mesh->renderMask(core->picture.cols, core->picture.rows, view); }

  FakeViewport* view = new FakeViewport();
  std::unique_ptr<ov::Orvane> core = std::make_unique<ov::Orvane>(view);
};

// The worker fills beside the caller; the background keeps its pixels until the fill is collected,
// which writes the fill into them (so that a getter's copy sees it).
TEST_F(BackgroundFill, FillsTheBackgroundBehindTheMeshesOnTheWorker) {
  load(photograph(), "coffee");
  const cv::Mat picture = core->picture.clone();
  const cv::Mat shown = core->getBackground();
  OVMesh* mesh = panel(*core, -0.2, -0.15, 0.25, 0.2);
  const cv::Mat mask = maskOf(mesh);
  ASSERT_GT(cv::countNonZero(mask), 10000);

  core->startBackgroundFill({mesh});
  EXPECT_FALSE(core->backgroundFillEnded()) << "the fill runs beside the caller";
  for (int i = 0; i < 24000 && !core->backgroundFillEnded(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(cv::norm(shown, picture, cv::NORM_INF), 0.0) << "not yet collected";
  ASSERT_EQ(core->collectBackgroundFill(), ov::BackgroundFillOutcome::Filled);
  const auto [inside, beyond] = changesAroundMask(shown, picture, mask);
  EXPECT_EQ(beyond, 0);
  EXPECT_GT(inside, cv::countNonZero(mask) * 9 / 10);
  EXPECT_EQ(cv::norm(core->picture, picture, cv::NORM_INF), 0.0) << "the picture itself is not touched";
  EXPECT_EQ(core->collectBackgroundFill(), ov::BackgroundFillOutcome::NotFilled) << "collected once";
}

// An empty mask (no picture, or meshes out of view) and a mask that leaves nothing to fill from end
// unfilled, with the background kept.
TEST_F(BackgroundFill, ARefusedFillEndsUnfilledAndKeepsTheBackground) {
  core->startBackgroundFill(std::vector<OVMesh*>{});
  EXPECT_EQ(waitForFill(*core), ov::BackgroundFillOutcome::NotFilled) << "no picture";

  load(photograph(), "coffee");
  const cv::Mat before = core->getBackground().clone();
  OVMesh* away = panel(*core, 5.0, 5.0, 6.0, 6.0);  // outside the picture
  OVMesh* everything = panel(*core, -5.0, -5.0, 5.0, 5.0);  // the whole picture
  for (OVMesh* mesh : {away, everything}) {
    core->startBackgroundFill({mesh});
    EXPECT_EQ(waitForFill(*core), ov::BackgroundFillOutcome::NotFilled);
    EXPECT_EQ(cv::norm(core->getBackground(), before, cv::NORM_INF), 0.0);
  }
}

TEST_F(BackgroundFill, ASecondFillWaitsForTheFirst) {
  load(photograph(), "coffee");
  const cv::Mat picture = core->picture.clone();
  OVMesh* left = panel(*core, -0.7, -0.1, -0.45, 0.15);
  OVMesh* right = panel(*core, 0.45, -0.1, 0.7, 0.15);
  core->startBackgroundFill({left});
  core->startBackgroundFill({right});
  ASSERT_EQ(waitForFill(*core), ov::BackgroundFillOutcome::Filled);
  for (OVMesh* mesh : {left, right}) {
    const cv::Mat mask = maskOf(mesh);
    EXPECT_GT(changesAroundMask(core->getBackground(), picture, mask).inside, cv::countNonZero(mask) * 9 / 10);
  }
}

// A fill long enough to be still running when the next call comes: a large hole in a large
// picture. The old background's pixels are kept alive by a copy of its header.
class LongFill : public BackgroundFill {
protected:
  void SetUp() override {
    load(tiledPhotograph(), "tiled");
    oldBackground = core->getBackground();
    unfilled = oldBackground.clone();
    core->startBackgroundFill({panel(*core, -0.5, -0.4, 0.5, 0.4)});
    ASSERT_FALSE(core->backgroundFillEnded());
  }
  // The given-up worker is joined with the core: afterwards it has written nothing.
  void expectOldBackgroundUntouched() {
    core.reset();
    EXPECT_EQ(cv::norm(oldBackground, unfilled, cv::NORM_INF), 0.0);
  }
  cv::Mat oldBackground;
  cv::Mat unfilled;
};

TEST_F(LongFill, CancellingGivesTheFillUpAtOnce) {
  core->cancelBackgroundFill();
  EXPECT_TRUE(core->backgroundFillEnded());
  EXPECT_EQ(core->collectBackgroundFill(), ov::BackgroundFillOutcome::NotFilled) << "nothing left to collect";
  EXPECT_EQ(core->getBackground().data, oldBackground.data);
  expectOldBackgroundUntouched();
}

TEST_F(LongFill, LoadingAnotherPictureCancelsTheFill) {
  const cv::Mat other = photograph();
  load(other, "other");
  EXPECT_TRUE(core->backgroundFillEnded());
  EXPECT_EQ(cv::norm(core->getBackground(), other, cv::NORM_INF), 0.0);
  expectOldBackgroundUntouched();
}

TEST_F(LongFill, ReplacingTheBackgroundCancelsTheFill) {
  cv::Mat other;
  cv::flip(tiledPhotograph(), other, 1);
  ASSERT_TRUE(core->setBackgroundFromFile(written(other, "other")));
  EXPECT_TRUE(core->backgroundFillEnded());
  EXPECT_EQ(cv::norm(core->getBackground(), other, cv::NORM_INF), 0.0);
  expectOldBackgroundUntouched();
}

TEST_F(LongFill, DestroyingTheCoreCancelsTheFill) { expectOldBackgroundUntouched(); }

// A new fill may start while a given-up one is still winding down: the new one is filled.
TEST_F(LongFill, AFillAfterACancelledOneFills) {
  core->cancelBackgroundFill();
  OVMesh* small = panel(*core, -0.1, -0.1, 0.1, 0.1);
  const cv::Mat mask = maskOf(small);
  core->startBackgroundFill({small});
  ASSERT_EQ(waitForFill(*core), ov::BackgroundFillOutcome::Filled);
  EXPECT_GT(changesAroundMask(core->getBackground(), unfilled, mask).inside, cv::countNonZero(mask) * 9 / 10);
}

}  // namespace
