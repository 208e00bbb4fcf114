#include "BorderFile.h"
#include "ClutteredPhotograph.h"
#include "FakeViewport.h"
#include "FileSizeLimit.h"
#include "Fingerprint.h"
#include "orvane.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// A core with a test viewport and a private folder for pictures and border files.
class OrvaneBorderTest : public ::testing::Test {
protected:
  void SetUp() override {
    core = std::make_unique<ov::Orvane>(new FakeViewport());
    folder = makeTestFolder("orvane_border_core_");
  }
  void TearDown() override {
    core.reset();
    fs::remove_all(folder);
  }

  // 80 x 60, a bright rectangle and a darker disc on a grey ground: a few closed edge curves.
  static cv::Mat shapesPicture() {
    cv::Mat picture(60, 80, CV_8UC3, cv::Scalar(90, 90, 90));
    cv::rectangle(picture, {10, 10}, {35, 45}, cv::Scalar(230, 220, 210), cv::FILLED);
    cv::circle(picture, {58, 30}, 12, cv::Scalar(20, 30, 40), cv::FILLED);
    return picture;
  }

  std::string writePicture(const std::string& name, const cv::Mat& picture) {
    const std::string path = (folder / name).string();
    cv::imwrite(path, picture);
    return path;
  }

  // The picture as the core holds it after a load, without reading any file.
  void setPicture(const cv::Mat& picture, const std::string& name = "picture.png") {
    core->picture = picture;
    core->picturePath = (folder / name).string();
  }

  static cv::Mat cannyOf(const cv::Mat& picture, double threshold) {
    cv::Mat edges;
    cv::cvtColor(picture, edges, cv::COLOR_BGR2GRAY);
    cv::blur(edges, edges, {3, 3});
    cv::Canny(edges, edges, threshold, 3 * threshold, 3, false);
    return edges;
  }

  static bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
  }

  // The derived maps agree with the label map: a labelled pixel is at distance 0 from itself and
  // is its own nearest label; an unlabelled one is farther and takes a label that exists.
  void expectDerivedMapsConsistent() {
    ASSERT_EQ(core->labelMap.type(), CV_32SC1);
    ASSERT_EQ(core->distanceMap.size(), core->labelMap.size());
    ASSERT_EQ(core->nearestLabelMap.size(), core->labelMap.size());
    ASSERT_EQ(core->distanceMap.type(), CV_32FC1);
    ASSERT_EQ(core->nearestLabelMap.type(), CV_32SC1);
    const bool anyLabel = cv::countNonZero(core->labelMap) > 0;
    for (int r = 0; r < core->labelMap.rows; ++r)
      for (int c = 0; c < core->labelMap.cols; ++c) {
        const int label = core->labelMap.at<int>(r, c);
        const int nearest = core->nearestLabelMap.at<int>(r, c);
        if (label != 0) {
          ASSERT_EQ(core->distanceMap.at<float>(r, c), 0.f) << r << "," << c;
          ASSERT_EQ(nearest, label) << r << "," << c;
        } else {
          ASSERT_GT(core->distanceMap.at<float>(r, c), 0.f) << r << "," << c;
          ASSERT_EQ(nearest != 0, anyLabel) << r << "," << c;
        }
      }
  }

  std::unique_ptr<ov::Orvane> core;
  fs::path folder;
};

TEST_F(OrvaneBorderTest, NearestLabelsOfALabelledMap) {
  // Top row first: curve 3 at (x 2, y 2), curve 5 at (x 8, y 2).
  cv::Mat topFirst = cv::Mat::zeros(5, 11, CV_32SC1);
  topFirst.at<int>(2, 2) = 3;
  topFirst.at<int>(2, 8) = 5;
  core->labelMap = topFirst.clone();
  core->fillNearestLabels(false);

  cv::Mat bottomFirst;
  cv::flip(topFirst, bottomFirst, 0);
  EXPECT_TRUE(same(core->labelMap, bottomFirst));
  const int row = 2;  // the middle row reads the same in both orders
  EXPECT_EQ(core->distanceMap.at<float>(row, 2), 0.f);
  EXPECT_FLOAT_EQ(core->distanceMap.at<float>(row, 3), 1.f);
  EXPECT_FLOAT_EQ(core->distanceMap.at<float>(row + 1, 2), 1.f);
  EXPECT_NEAR(core->distanceMap.at<float>(row + 1, 3), 1.4f, 1e-5);
  EXPECT_NEAR(core->distanceMap.at<float>(row - 1, 1), 1.4f, 1e-5);
  EXPECT_EQ(core->nearestLabelMap.at<int>(0, 0), 3);
  EXPECT_EQ(core->nearestLabelMap.at<int>(row, 4), 3);
  EXPECT_EQ(core->nearestLabelMap.at<int>(row, 6), 5);
  EXPECT_EQ(core->nearestLabelMap.at<int>(4, 10), 5);
  expectDerivedMapsConsistent();
}

TEST_F(OrvaneBorderTest, WithoutAnyEdgeEveryNearestLabelIsZero) {
  core->labelMap = cv::Mat::zeros(6, 9, CV_32SC1);
  core->fillNearestLabels(false);
  ASSERT_EQ(core->nearestLabelMap.size(), cv::Size(9, 6));
  EXPECT_EQ(cv::countNonZero(core->nearestLabelMap), 0);
  EXPECT_EQ(core->distanceMap.size(), cv::Size(9, 6));
}

TEST_F(OrvaneBorderTest, LabellingAnEdgeImageNumbersItsCurves) {
  // Top row first: a straight edge in row 3 of the picture.
  cv::Mat edges = cv::Mat::zeros(12, 20, CV_8UC1);
  cv::line(edges, {3, 3}, {16, 3}, 255);
  core->labelMap = edges;
  core->fillNearestLabels(true);

  EXPECT_TRUE(core->labelsValid);
  ASSERT_EQ(core->labelMap.type(), CV_32SC1);
  const int bottomRow = 12 - 1 - 3;
  for (int x = 3; x <= 16; ++x) EXPECT_EQ(core->labelMap.at<int>(bottomRow, x), 1) << x;
  EXPECT_EQ(cv::countNonZero(core->labelMap), 14);
  expectDerivedMapsConsistent();
}

TEST_F(OrvaneBorderTest, CannyWithLabelsGivesABottomFirstLabelledMap) {
  const cv::Mat picture = shapesPicture();
  setPicture(picture);
  const double threshold = 10.0;
  ASSERT_TRUE(core->computeBorder(BorderCannyLabelled, &threshold));

  EXPECT_TRUE(core->labelsValid);
  EXPECT_EQ(core->borderSource, BorderCannyLabelled);
  cv::Mat canny;
  cv::flip(cannyOf(picture, threshold), canny, 0);
  ASSERT_EQ(core->labelMap.size(), picture.size());
  // Every labelled pixel is a Canny edge pixel of the flipped picture, and there are curves.
  EXPECT_EQ(cv::countNonZero((core->labelMap != 0) & (canny == 0)), 0);
  double highest = 0;
  cv::minMaxLoc(core->labelMap, nullptr, &highest);
  EXPECT_GE(highest, 2);
  expectDerivedMapsConsistent();
}

TEST_F(OrvaneBorderTest, CannyPreviewKeepsTheDerivedMaps) {
  const cv::Mat picture = shapesPicture();
  setPicture(picture);
  const double labelledThreshold = 10.0;
  ASSERT_TRUE(core->computeBorder(BorderCannyLabelled, &labelledThreshold));
  const cv::Mat distances = core->distanceMap.clone();
  const cv::Mat nearest = core->nearestLabelMap.clone();

  const double previewThreshold = 40.0;
  ASSERT_TRUE(core->computeBorder(BorderCannyPreview, &previewThreshold));
  EXPECT_FALSE(core->labelsValid);
  EXPECT_EQ(core->borderSource, BorderCannyPreview);
  EXPECT_TRUE(same(core->labelMap, cannyOf(picture, previewThreshold)));  // 8-bit, top row first
  EXPECT_TRUE(same(core->distanceMap, distances));
  EXPECT_TRUE(same(core->nearestLabelMap, nearest));
}

TEST_F(OrvaneBorderTest, TheThresholdIsPassedOnAsGiven) {
  const cv::Mat picture = shapesPicture();
  setPicture(picture);
  for (double threshold : {0.0, 10.0, 300.0, 1e6}) {
    ASSERT_TRUE(core->computeBorder(BorderCannyPreview, &threshold)) << threshold;
    EXPECT_TRUE(same(core->labelMap, cannyOf(picture, threshold))) << threshold;
  }
}

TEST_F(OrvaneBorderTest, CannyNeedsAThresholdAndAPicture) {
  const double threshold = 10.0;
  EXPECT_FALSE(core->computeBorder(BorderCannyLabelled, &threshold));  // no picture
  setPicture(shapesPicture());
  EXPECT_FALSE(core->computeBorder(BorderCannyLabelled, nullptr));
  EXPECT_FALSE(core->labelsValid);
}

TEST_F(OrvaneBorderTest, UnknownSourceChangesNoMap) {
  setPicture(shapesPicture());
  const double threshold = 10.0;
  ASSERT_TRUE(core->computeBorder(BorderCannyLabelled, &threshold));
  const cv::Mat labels = core->labelMap.clone();
  const cv::Mat distances = core->distanceMap.clone();
  for (int type : {3, 7}) {
    EXPECT_FALSE(core->computeBorder(type, &threshold));
    EXPECT_FALSE(core->labelsValid);
    EXPECT_EQ(core->borderSource, type);
    EXPECT_TRUE(same(core->labelMap, labels));
    EXPECT_TRUE(same(core->distanceMap, distances));
  }
}

TEST_F(OrvaneBorderTest, BorderFileKeepsTheCurveNumbersOfTheFile) {
  setPicture(shapesPicture(), "mug.jpg");
  // Bottom row first: curves 2 and 9 (curves 1 and 3..8 lie outside the picture, say).
  cv::Mat labels = cv::Mat::zeros(60, 80, CV_32SC1);
  cv::line(labels, {5, 5}, {40, 5}, 2);
  cv::line(labels, {60, 10}, {60, 50}, 9);
  {
    std::ofstream out((folder / "mug.ovborder").string(), std::ios::binary);
    ASSERT_TRUE(ov::writeBorder(out, labels));
  }
  core->borderFileProblem = "left from before";
  ASSERT_TRUE(core->computeBorder(BorderFromFile, nullptr));
  EXPECT_TRUE(core->labelsValid);
  EXPECT_EQ(core->borderFileProblem, "");
  EXPECT_EQ(core->borderSource, BorderFromFile);
  EXPECT_TRUE(same(core->labelMap, labels));
  expectDerivedMapsConsistent();
}

TEST_F(OrvaneBorderTest, MissingOrMalformedBorderFileLeavesAnEmptyLabelMap) {
  setPicture(shapesPicture(), "mug.jpg");
  const double threshold = 10.0;
  ASSERT_TRUE(core->computeBorder(BorderCannyLabelled, &threshold));
  const cv::Mat distances = core->distanceMap.clone();

  const std::string path = (folder / "mug.ovborder").string();
  // The picture is 80 x 60: the points of the last file all lie outside it.
  const char* files[] = {nullptr, "2\n5\n", "-4\n", "1\n1\nfive 0\n", "2\n2\n1\n-1 5 80 5 \n3 60 \n"};
  for (const char* contents : files) {
    SCOPED_TRACE(contents ? contents : "no file");
    fs::remove(path);
    if (contents) std::ofstream(path, std::ios::binary) << contents;
    core->borderFileProblem = "left from before";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(core->computeBorder(BorderFromFile, nullptr));
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(message.empty(), contents == nullptr) << message;
    // The reason is kept for the canvas to show; no file is no problem.
    EXPECT_EQ(core->borderFileProblem.empty(), contents == nullptr) << core->borderFileProblem;
    if (contents) {
      EXPECT_NE(message.find(core->borderFileProblem), std::string::npos) << message;
    }
    EXPECT_FALSE(core->labelsValid);
    EXPECT_TRUE(same(core->labelMap, cv::Mat::zeros(60, 80, CV_32SC1)));
    EXPECT_TRUE(same(core->distanceMap, distances));
  }
}

TEST_F(OrvaneBorderTest, EdgeImageOfAnotherSizeChangesNothing) {
  setPicture(shapesPicture());
  const double threshold = 10.0;
  ASSERT_TRUE(core->computeBorder(BorderCannyLabelled, &threshold));
  const cv::Mat labels = core->labelMap.clone();
  const cv::Mat nearest = core->nearestLabelMap.clone();

  for (cv::Size size : {cv::Size(79, 60), cv::Size(80, 61)}) {
    cv::Mat edges = cv::Mat::zeros(size, CV_8UC1);
    cv::line(edges, {5, 20}, {50, 20}, 255);
    core->setBorderLabels(edges);
    EXPECT_TRUE(core->labelsValid);
    EXPECT_EQ(core->borderSource, BorderCannyLabelled);
    EXPECT_TRUE(same(core->labelMap, labels));
    EXPECT_TRUE(same(core->nearestLabelMap, nearest));
  }
}

TEST_F(OrvaneBorderTest, EdgeImageBecomesTheLabelledMapBottomRowFirst) {
  setPicture(shapesPicture());
  // Bottom row first, like the label map; any nonzero value is an edge.
  cv::Mat edges = cv::Mat::zeros(60, 80, CV_8UC1);
  cv::line(edges, {5, 8}, {50, 8}, 1);
  core->setBorderLabels(edges);

  EXPECT_TRUE(core->labelsValid);
  EXPECT_EQ(core->borderSource, BorderFromEdgeImage);
  for (int x = 5; x <= 50; ++x) EXPECT_EQ(core->labelMap.at<int>(8, x), 1) << x;
  EXPECT_EQ(cv::countNonZero(core->labelMap), 46);
  expectDerivedMapsConsistent();
}

TEST_F(OrvaneBorderTest, SavedBorderReadsBackTheSameMaps) {
  const std::string picturePath = writePicture("mug.png", shapesPicture());
  ASSERT_TRUE(core->loadImage(picturePath, false));
  ASSERT_EQ(core->borderSource, BorderCannyLabelled);
  const cv::Mat labels = core->labelMap.clone();
  const cv::Mat distances = core->distanceMap.clone();
  const cv::Mat nearest = core->nearestLabelMap.clone();

  ASSERT_TRUE(core->saveBorder());
  EXPECT_TRUE(fs::exists(folder / "mug.ovborder"));
  ASSERT_TRUE(core->computeBorder(BorderFromFile, nullptr));
  EXPECT_TRUE(same(core->labelMap, labels));
  EXPECT_TRUE(same(core->distanceMap, distances));
  EXPECT_TRUE(same(core->nearestLabelMap, nearest));

  // Opening the picture again takes its edges from the border file.
  ASSERT_TRUE(core->loadImage(picturePath, false));
  EXPECT_EQ(core->borderSource, BorderFromFile);
  EXPECT_TRUE(same(core->labelMap, labels));
}

TEST_F(OrvaneBorderTest, SavingWithoutLabelsWritesNoFile) {
  setPicture(shapesPicture(), "mug.jpg");
  const double threshold = 10.0;
  ASSERT_TRUE(core->computeBorder(BorderCannyPreview, &threshold));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(core->saveBorder());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Fail to save border file. Current image has no label.\n");
  EXPECT_FALSE(fs::exists(folder / "mug.ovborder"));

  // Nothing loaded at all.
  ov::Orvane fresh(new FakeViewport());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(fresh.saveBorder());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Fail to save border file. Current image has no label.\n");
}

TEST_F(OrvaneBorderTest, AMapWithALabelBeyondThePixelCountIsSaved) {
  setPicture(shapesPicture(), "mug.jpg");
  // Bottom row first: curve 1 along the bottom row, and one pixel of a label no file can number.
  core->labelMap = cv::Mat::zeros(60, 80, CV_32SC1);
  core->labelMap.row(0).setTo(1);
  core->labelMap.at<int>(30, 40) = 1 << 30;
  core->labelsValid = true;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(core->saveBorder());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Three values (0, 1 and the large one) give three curves; curve 1 comes back, the large label does not.
  std::ifstream in((folder / "mug.ovborder").string(), std::ios::binary);
  std::string header, first;
  std::getline(in, header);
  std::getline(in, first);
  EXPECT_EQ(header, "3\r");
  EXPECT_EQ(first, "80\r");
  ASSERT_TRUE(core->computeBorder(BorderFromFile, nullptr));
  cv::Mat expected = cv::Mat::zeros(60, 80, CV_32SC1);
  expected.row(0).setTo(1);
  EXPECT_TRUE(same(core->labelMap, expected));
}

TEST_F(OrvaneBorderTest, SavingWhereNoFileCanBeCreatedFails) {
  setPicture(shapesPicture(), "missing-folder/mug.jpg");
  const double threshold = 10.0;
  ASSERT_TRUE(core->computeBorder(BorderCannyLabelled, &threshold));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(core->saveBorder());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Fail to open border path\n");
}

// A disk that fills during the save (a file size limit here) cuts nothing: the border file
// already there keeps every byte, and the reason is handed back for the user.
TEST_F(OrvaneBorderTest, ASaveThatCannotBeCompletedKeepsTheOldBorderFile) {
  setPicture(shapesPicture(), "mug.jpg");
  const double threshold = 10.0;
  ASSERT_TRUE(core->computeBorder(BorderCannyLabelled, &threshold));
  ASSERT_TRUE(core->saveBorder());
  const std::string path = (folder / "mug.ovborder").string();
  const auto bytes = [&path] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string saved = bytes();
  ASSERT_GT(saved.size(), 600u);

  // Other edges, a file of another size.
  core->picture = shapesPicture()(cv::Rect(0, 0, 70, 60)).clone();
  ASSERT_TRUE(core->computeBorder(BorderCannyLabelled, &threshold));
  std::string problem;
  ::testing::internal::CaptureStderr();
  {
    const FileSizeLimit limit(512);
    EXPECT_FALSE(core->saveBorder(&problem));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Fail to write border file\n");
  EXPECT_FALSE(problem.empty());
  EXPECT_EQ(bytes(), saved);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "nothing left beside it";
}

TEST_F(OrvaneBorderTest, BorderPathFollowsThePicture) {
  core->picturePath = "/photos/v1.2/mug.jpg";
  EXPECT_EQ(core->borderPath(), "/photos/v1.2/mug.ovborder");
  core->picturePath = "/photos/v1.2/mug";
  EXPECT_EQ(core->borderPath(), "/photos/v1.2/mug.ovborder");
}

TEST_F(OrvaneBorderTest, PicturesWithoutEdgesOrOfOneRowOrColumnLoad) {
  const cv::Mat pictures[] = {
      cv::Mat(40, 50, CV_8UC3, cv::Scalar(120, 130, 140)),  // no edge at all
      shapesPicture().row(30).clone(),                      // one row
      shapesPicture().col(20).clone(),                      // one column
      cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)),
  };
  int n = 0;
  for (const cv::Mat& picture : pictures) {
    const std::string path = writePicture("p" + std::to_string(n++) + ".png", picture);
    ASSERT_TRUE(core->loadImage(path, false)) << path;
    EXPECT_TRUE(core->labelsValid) << path;
    EXPECT_EQ(core->labelMap.size(), picture.size()) << path;
    expectDerivedMapsConsistent();
  }
  // The uniform picture has no curve: every nearest label is 0.
  ASSERT_TRUE(core->loadImage((folder / "p0.png").string(), false));
  EXPECT_EQ(cv::countNonZero(core->labelMap), 0);
  EXPECT_EQ(cv::countNonZero(core->nearestLabelMap), 0);
}

TEST_F(OrvaneBorderTest, MapsOfALoadedPhotographStayTheSame) {
  // Pins every bit of the three maps of a cluttered photograph, from Canny and from its border
  // file: changes meant to make loading faster must not change them.
  const std::string path = writePicture("photograph.png", clutteredPhotograph({640, 480}, 3, 77));
  const auto fingerprintOfMaps = [this] {
    Fingerprint f;
    f.add(core->labelMap);
    f.add(core->distanceMap);
    f.add(core->nearestLabelMap);
    return f.value();
  };
  const std::uint64_t pinned = 0x9efc1008254e79c2ull;
  ASSERT_TRUE(core->loadImage(path, false));
  EXPECT_EQ(core->borderSource, BorderCannyLabelled);
  double curves = 0;
  cv::minMaxLoc(core->labelMap, nullptr, &curves);
  EXPECT_EQ(curves, 616);
  EXPECT_EQ(fingerprintOfMaps(), pinned);

  ASSERT_TRUE(core->saveBorder());
  ASSERT_TRUE(core->loadImage(path, false));
  EXPECT_EQ(core->borderSource, BorderFromFile);
  EXPECT_EQ(fingerprintOfMaps(), pinned);

  // A malformed border file falls back to Canny.
  std::ofstream(core->borderPath(), std::ios::binary | std::ios::trunc) << "1\n1\nfive 0\n";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(core->loadImage(path, false));
  EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
  EXPECT_EQ(core->borderSource, BorderCannyLabelled);
  EXPECT_TRUE(core->labelsValid);
  EXPECT_EQ(fingerprintOfMaps(), pinned);
}

}  // namespace
