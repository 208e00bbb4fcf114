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

bool waitForFill(ov::Orvane& core) {
  for (int i = 0; i < 24000 && !core.backgroundReady.load(std::memory_order_acquire); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return core.backgroundReady.load(std::memory_order_acquire);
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

TEST_F(BackgroundFill, FillsTheBackgroundBehindTheMeshesOnTheWorker) {
  load(photograph(), "coffee");
  const cv::Mat picture = core->picture.clone();
  OVMesh* mesh = panel(*core, -0.2, -0.15, 0.25, 0.2);
  const cv::Mat mask = maskOf(mesh);
  ASSERT_GT(cv::countNonZero(mask), 10000);

  core->startBackgroundFill({mesh});
  EXPECT_FALSE(core->backgroundReady.load()) << "the fill runs beside the caller";
  ASSERT_TRUE(waitForFill(*core));
  const auto [inside, beyond] = changesAroundMask(core->getBackground(), picture, mask);
  EXPECT_EQ(beyond, 0);
  EXPECT_GT(inside, cv::countNonZero(mask) * 9 / 10);
  EXPECT_EQ(cv::norm(core->picture, picture, cv::NORM_INF), 0.0) << "the picture itself is not touched";
}

TEST_F(BackgroundFill, WithNothingToFillTheFlagIsSetAndTheBackgroundKept) {
  core->startBackgroundFill({});
  EXPECT_TRUE(waitForFill(*core)) << "no picture";

  load(photograph(), "coffee");
  const cv::Mat before = core->getBackground().clone();
  OVMesh* away = panel(*core, 5.0, 5.0, 6.0, 6.0);  // outside the picture
  core->startBackgroundFill({away});
  ASSERT_TRUE(waitForFill(*core));
  EXPECT_EQ(cv::norm(core->getBackground(), before, cv::NORM_INF), 0.0);
}

TEST_F(BackgroundFill, ASecondFillWaitsForTheFirst) {
  load(photograph(), "coffee");
  const cv::Mat picture = core->picture.clone();
  OVMesh* left = panel(*core, -0.7, -0.1, -0.45, 0.15);
  OVMesh* right = panel(*core, 0.45, -0.1, 0.7, 0.15);
  core->startBackgroundFill({left});
  core->startBackgroundFill({right});
  ASSERT_TRUE(waitForFill(*core));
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
    ASSERT_FALSE(core->backgroundReady.load());
  }
  cv::Mat oldBackground;
  cv::Mat unfilled;
};

TEST_F(LongFill, LoadingAnotherPictureCancelsTheFill) {
  const cv::Mat other = photograph();
  load(other, "other");
  EXPECT_TRUE(core->backgroundReady.load()) << "the worker has ended";
  EXPECT_EQ(cv::norm(oldBackground, unfilled, cv::NORM_INF), 0.0) << "and wrote nothing";
  EXPECT_EQ(cv::norm(core->getBackground(), other, cv::NORM_INF), 0.0);
}

TEST_F(LongFill, ReplacingTheBackgroundCancelsTheFill) {
  cv::Mat other;
  cv::flip(tiledPhotograph(), other, 1);
  ASSERT_TRUE(core->setBackgroundFromFile(written(other, "other")));
  EXPECT_TRUE(core->backgroundReady.load());
  EXPECT_EQ(cv::norm(oldBackground, unfilled, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(core->getBackground(), other, cv::NORM_INF), 0.0);
}

TEST_F(LongFill, DestroyingTheCoreCancelsTheFill) {
  core.reset();
  EXPECT_EQ(cv::norm(oldBackground, unfilled, cv::NORM_INF), 0.0);
}

}  // namespace
