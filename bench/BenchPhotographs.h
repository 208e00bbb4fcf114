#pragma once

#include "MirrorTiled.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

// The photographs the benchmarks open: a real photograph of tests/data/photos brought to the size a
// user's camera gives by mirror-tiling (never by interpolation, which would thin its edges), saved
// as JPEG like a camera's pictures.
namespace benchphoto {

// The photograph every size is made from: an aloe plant in a clay pot, 1282 x 1110.
constexpr const char* kPhotograph = ORVANE_TEST_DATA_DIR "/photos/aloeL.jpg";

// Where every size starts in the tiling: each one shows the whole pot at the same place.
const cv::Point kOrigin(127, 244);

// The pot in every size (picture pixels, y down): the ends of its bottom edge and the middle of
// the bottom of its rim, where its clay body ends; a sweep's second stroke lies kPotBottomDepth
// pixels below the bottom edge (less has no solution in the wide view of the largest sizes).
const cv::Point kPotBottomLeft(625, 831), kPotBottomRight(886, 831), kPotRimMiddle(756, 646);
constexpr int kPotBottomDepth = 30;

// A 4:3 size of about that many megapixels (1155 x 866 for 1, 4000 x 3000 for 12).
inline cv::Size megapixelSize(int megapixels) {
  const int width = static_cast<int>(std::lround(std::sqrt(megapixels * 1e6 * 4 / 3)));
  return {width, width * 3 / 4};
}

// The photograph mirror-tiled (MirrorTiled.h) far enough, and the part of that size from kOrigin.
inline cv::Mat tiledPhotograph(const cv::Mat& photograph, cv::Size size) {
  const cv::Mat tiled = ::mirrorTiled(photograph, {kOrigin.x + size.width, kOrigin.y + size.height});
  return tiled(cv::Rect(kOrigin, size)).clone();
}

// The Canny edges of a picture load (grey, 3 x 3 blur, thresholds 10 and 30).
inline cv::Mat loadEdges(const cv::Mat& picture) {
  cv::Mat edges;
  cv::cvtColor(picture, edges, cv::COLOR_BGR2GRAY);
  cv::blur(edges, edges, {3, 3});
  cv::Canny(edges, edges, 10.0, 30.0, 3, false);
  return edges;
}

// Per cent of the pixels that a picture load finds on an edge.
inline double edgeDensityPercent(const cv::Mat& picture) {
  const cv::Mat edges = loadEdges(picture);
  return 100.0 * cv::countNonZero(edges) / static_cast<double>(edges.total());
}

// One JPEG per size in a temporary folder of this process, written at first use and removed at
// exit.
class Files {
public:
  ~Files() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  const std::string& path(int megapixels) {
    auto found = paths_.find(megapixels);
    if (found != paths_.end()) return found->second;
    if (folder_.empty()) {
      folder_ = std::filesystem::temp_directory_path() / ("orvane_bench_" + std::to_string(getpid()));
      std::filesystem::create_directories(folder_);
    }
    const std::string file = (folder_ / ("aloe_" + std::to_string(megapixels) + "mp.jpg")).string();
    const cv::Mat photograph = cv::imread(kPhotograph, cv::IMREAD_COLOR);
    if (photograph.empty() ||
        !cv::imwrite(file, tiledPhotograph(photograph, megapixelSize(megapixels)), {cv::IMWRITE_JPEG_QUALITY, 95}))
      return paths_[megapixels] = std::string();
    return paths_[megapixels] = file;
  }

  // Edge density of the picture as a load reads it back from its file.
  double edgeDensity(int megapixels) {
    auto found = densities_.find(megapixels);
    if (found != densities_.end()) return found->second;
    return densities_[megapixels] = edgeDensityPercent(cv::imread(path(megapixels), cv::IMREAD_COLOR));
  }

private:
  std::filesystem::path folder_;
  std::map<int, std::string> paths_;
  std::map<int, double> densities_;
};

inline Files& files() {
  static Files photographs;
  return photographs;
}

}  // namespace benchphoto
